/*
 * Carries out the page's requests. handle looks up the operation, parses its arguments and passes
 * them to one method, which checks paths or addresses against the scope before any file is
 * touched. File work then runs on workers_, waits for dialogs on blocking_, and both post the
 * answer back to the main thread. Large files arrive over several requests, tied together by the
 * id that pieces_ gave the first one.
 */
#include "command_router.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

#include "channel_protocol.hpp"
#include "file_io.hpp"
#include "output_name.hpp"
#include "url_scope.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace rtv {

// Uses the same lookup as handle, so the names turned down here are exactly those handle answers
// with 403.
bool operation_granted(std::string_view operation) { return channel::operation_of(operation).has_value(); }

void CommandRouter::handle(ChannelRequest request, Reply reply) {
  using channel::Operation;
  const auto operation = channel::operation_of(request.operation);
  if (!operation) {
    reply(ChannelAnswer::refusal("operation not allowed: " + request.operation, 403));
    return;
  }
  // Branches off before parse_arguments, which would refuse a body that is not a JSON object.
  if (*operation == Operation::write_file) {
    write_file(std::move(request), std::move(reply));
    return;
  }
  auto args = parse_arguments(request.body);
  if (!args) {
    // The operation is appended to the parser's text, giving: arguments are not a JSON object for
    // `exists`.
    reply(ChannelAnswer::refusal(args.error().detail + " for `" + request.operation + "`"));
    return;
  }
  // No default: an operation added to protocol/channel.json fails the build until it is handled here.
  switch (*operation) {
    case Operation::choose_output_path:
      return choose_output_path(*args, std::move(reply));
    case Operation::open_url:
      return open_url(*args, std::move(reply));
    case Operation::take_dropped_files:
      return take_dropped_files(std::move(reply));
    case Operation::take_opened_files:
      return take_opened_files(std::move(reply));
    case Operation::read_opened_file:
      return read_opened_file(*args, std::move(reply));
    case Operation::take_recovery_notice: {
      // {"notice": text} once after a crash restarted the page, else {"notice": null}.
      auto notice = recovery_notice_.take();
      return reply(ChannelAnswer::json({{channel::recovery_notice::kNotice, notice ? json(*notice) : json(nullptr)}}));
    }
    case Operation::read_file:
    case Operation::exists:
    case Operation::remove:
      return file_operation(request.operation, *args, std::move(reply));
    case Operation::write_file:  // answered above: its body is the file, not arguments
      return;
  }
}

// Runs the job on a worker and the reply on the main thread. The answer sits behind a shared
// pointer, so copies of the posted callable share one body, which may be a whole file, instead of
// duplicating it. The reply moves the body out, so it can be used once.
void CommandRouter::on_worker(std::function<ChannelAnswer()> job, Reply reply) {
  workers_.submit([this, job = std::move(job), reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<ChannelAnswer>(job());
    host_.post_to_main([answer, reply = std::move(reply)] { reply(std::move(*answer)); });
  });
}

// Asks the user for a target, completes its extension, asks again if that changed the name to an
// existing file, and adds the result to the scope. The page gets the path, or null when the user
// backs out of either dialog. The requested name must carry an accepted extension, which also sets
// the dialog's filter.
void CommandRouter::choose_output_path(const json& args, Reply reply) {
  auto filename = text_argument(args, channel::choose_output_path::arg::kFilename, channel::kChooseOutputPath);
  if (!filename) return reply(ChannelAnswer::refusal(filename.error()));
  auto ext = accepted_extension(*filename);
  if (!ext) return reply(ChannelAnswer::refusal("Formato de salida no admitido"));

  SaveDialogRequest dialog{*filename, filter_label(*ext), std::string(*ext)};
  // The command waits for the dialog on the blocking pool, so neither the
  // window nor the other requests wait with it.
  blocking_.submit([this, dialog = std::move(dialog), reply = std::move(reply)]() mutable {
    // The promise is shared because the posted task and the dialog's callback both outlast the
    // statement that creates them.
    auto chosen = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
    auto future = chosen->get_future();
    host_.post_to_main([this, dialog, chosen] {
      host_.show_save_dialog(dialog, [chosen](Result<std::optional<std::string>> r) { chosen->set_value(std::move(r)); });
    });
    auto answer = [&]() -> ChannelAnswer {
      // Blocks until the dialog is answered. This must not run on the main thread: the dialog is
      // posted there, so the wait would never end.
      auto result = future.get();
      if (!result) return ChannelAnswer::refusal(result.error());
      if (!*result) return ChannelAnswer::json(nullptr);
      auto answered = path_from_dialog_answer(**result);
      if (!answered) return ChannelAnswer::refusal(answered.error());
      auto path = with_output_extension(*answered, dialog.extension);
      // The dialog asked about the name as typed; the completed name is
      // another file, which is not replaced without asking.
      struct stat st {};
      // lstat does not follow links, so a dangling link under the completed name also counts as an
      // existing file and is asked about. When the name was not changed, the save dialog's own
      // question is enough and this step is skipped.
      if (path != *answered && ::lstat(path.c_str(), &st) == 0) {
        auto asked = std::make_shared<std::promise<bool>>();
        auto replace = asked->get_future();
        host_.post_to_main([this, name = fs::path(path).filename().string(), asked] {
          host_.confirm_replace(name, [asked](bool yes) { asked->set_value(yes); });
        });
        // A second wait on the main thread, under the same condition as the first. Declining gives
        // null, just like cancelling the save dialog.
        if (!replace.get()) return ChannelAnswer::json(nullptr);
      }
      // The path enters the scope before the page learns of it, so a write_file that follows at
      // once finds it there.
      if (auto added = scope_.allow_file(fs::path(path)); !added) return ChannelAnswer::refusal(added.error());
      return ChannelAnswer::json(to_valid_utf8(path));
    }();
    auto shared = std::make_shared<ChannelAnswer>(std::move(answer));
    host_.post_to_main([shared, reply = std::move(reply)] { reply(std::move(*shared)); });
  });
}

// A file too large to send in one request without freezing the page (its
// body is copied on the page's thread) comes in pieces. A request with the
// header `piece: more` appends its body to a file being written (the first
// one names `path`, checked as for write_file, and starts it beside the
// target or in the program's folder) and answers {"staged": id}; `piece:
// drop` abandons it; a write_file that names `staged` appends its body as
// the last piece and commits the whole to `path` in one step.
void CommandRouter::write_piece(ChannelRequest request, Reply reply) {
  namespace header = channel::write_file::header;
  namespace piece_is = channel::write_file::piece;
  // Relies on the header being present, as at() throws otherwise; write_file calls this method
  // only after checking for it.
  const auto piece = request.headers.at(std::string(header::kPiece));
  std::optional<std::uint64_t> id;
  if (auto staged = request.headers.find(std::string(header::kStaged)); staged != request.headers.end()) {
    id = parse_id(staged->second);
    if (!id) return reply(ChannelAnswer::refusal("invalid header `staged` for `write_file`"));
  }
  if (piece == piece_is::kDrop) {
    if (!id) return reply(ChannelAnswer::refusal("missing header `staged` for `write_file`"));
    // Done right here without a worker, and no path is needed, as the id alone names the file.
    pieces_.abandon(*id);
    return reply(ChannelAnswer::json(nullptr));
  }
  if (piece != piece_is::kMore) return reply(ChannelAnswer::refusal("invalid header `piece` for `write_file`"));
  // Stays empty when the request continues a file already begun. Its path was checked with the
  // first piece and is checked again by the write_file that commits it.
  std::optional<fs::path> start;
  if (!id) {
    auto target = write_target(request.headers);
    if (!target) return reply(std::move(target.error()));
    // Limits only the start of another file; those already open can still receive pieces when the
    // limit is reached.
    if (pieces_.open_count() >= kMaxFilesInPieces) return reply(ChannelAnswer::refusal("too many files sent in pieces"));
    start = std::move(*target);
  }
  // Shared, so copying the job does not copy the piece.
  auto body = std::make_shared<std::string>(std::move(request.body));
  on_worker(
      [this, id, start, body]() -> ChannelAnswer {
        std::uint64_t staged = 0;
        if (id) {
          staged = *id;
        } else {
          auto opened = pieces_.open_for(*start);
          if (!opened) return ChannelAnswer::refusal(opened.error());
          staged = opened->id;
        }
        if (auto appended = pieces_.append(staged, *body); !appended) return ChannelAnswer::refusal(appended.error());
        // The id travels as text, the form parse_id takes back from the `staged` header of the
        // next request.
        return ChannelAnswer::json({{channel::staged_piece::kStaged, std::to_string(staged)}});
      },
      std::move(reply));
}

// Turns the `path` header into a path that may be written: percent-decoded, resolved against the
// base directory from the options header, then judged by the scope. Malformed input is refused
// with 400, a path the scope turns down with 403. The error is a finished answer, so callers can
// pass it on as it is.
std::expected<fs::path, ChannelAnswer> CommandRouter::write_target(const std::map<std::string, std::string>& headers) const {
  auto header = headers.find(std::string(channel::write_file::header::kPath));
  if (header == headers.end())
    return std::unexpected(ChannelAnswer::refusal("missing header `path` for `" + std::string(channel::kWriteFile) + "`"));
  auto decoded = percent_decode(header->second);
  if (!decoded) return std::unexpected(ChannelAnswer::refusal(decoded.error()));
  auto resolved = scope_.resolve(*decoded, base_dir_from_header(headers));
  if (!resolved) return std::unexpected(ChannelAnswer::refusal(resolved.error()));
  // Only the verdict is used; the path returned is the resolved one, because the write looks up
  // the target anew.
  if (auto target = scope_.save_target(*resolved); !target) return std::unexpected(ChannelAnswer::refusal(target.error(), 403));
  return *resolved;
}

// Writes the body to `path` in one request, or finishes a file sent in pieces when `staged` names
// one. Any request with a `piece` header goes to write_piece instead, even if it also has
// `staged`.
void CommandRouter::write_file(ChannelRequest request, Reply reply) {
  if (request.headers.contains(std::string(channel::write_file::header::kPiece))) return write_piece(std::move(request), std::move(reply));
  std::optional<std::uint64_t> staged;
  if (auto header = request.headers.find(std::string(channel::write_file::header::kStaged)); header != request.headers.end()) {
    staged = parse_id(header->second);
    if (!staged) return reply(ChannelAnswer::refusal("invalid header `staged` for `write_file`"));
  }
  // A file sent in pieces that may not be written is let go at once.
  auto refused = [&](ChannelAnswer answer) {
    if (staged) pieces_.abandon(*staged);
    reply(std::move(answer));
  };
  auto resolved = write_target(request.headers);
  if (!resolved) return refused(std::move(resolved.error()));
  auto path = *resolved;
  auto body = std::make_shared<std::string>(std::move(request.body));
  // The target is resolved again when written: a link may change meanwhile.
  on_worker(
      [this, path, body, staged]() -> ChannelAnswer {
        if (staged) {
          // The body is the last piece, so it has to be appended before the commit; the other way
          // round the target would lack its end.
          if (auto appended = pieces_.append(*staged, *body); !appended) return ChannelAnswer::refusal(appended.error());
          if (auto committed = pieces_.commit_to(*staged, path); !committed) return ChannelAnswer::refusal(committed.error());
        } else if (auto written = write_file_atomic(scope_, path, *body); !written) {
          return ChannelAnswer::refusal(written.error());
        }
        return ChannelAnswer::json(nullptr);
      },
      std::move(reply));
}

// Serves three operations with one set of checks: the path is resolved and must be allowed by the
// scope before a worker touches the disk. The operation's name, already recognised by handle, then
// picks the job, and whatever is neither exists nor remove is a read.
void CommandRouter::file_operation(const std::string& operation, const json& args, Reply reply) {
  // read_file, exists and remove take the same arguments.
  namespace arg = channel::read_file::arg;
  auto path_text = text_argument(args, arg::kPath, operation);
  if (!path_text) return reply(ChannelAnswer::refusal(path_text.error()));
  // Absent options become a JSON null, which base_dir_option reads as no base directory.
  auto options = args.contains(arg::kOptions) ? args[arg::kOptions] : json();
  auto resolved = scope_.resolve(*path_text, base_dir_option(options));
  if (!resolved) return reply(ChannelAnswer::refusal(resolved.error()));
  if (!scope_.allows(*resolved)) {
    return reply(ChannelAnswer::refusal("forbidden path: " + resolved->string(), 403));
  }
  auto path = *resolved;
  on_worker(
      [operation, path]() -> ChannelAnswer {
        if (operation == channel::kExists) {
          struct stat st {};
          // Any failure of lstat answers false, including a folder that may not be searched. A
          // dangling link answers true, as the link itself is there.
          return ChannelAnswer::json(::lstat(path.c_str(), &st) == 0);
        }
        if (operation == channel::kRemove) {
          // unlink removes a link rather than the file it points to, and fails on a directory.
          if (::unlink(path.c_str()) != 0) {
            return ChannelAnswer::refusal("failed to remove " + path.string() + ": " + std::strerror(errno));
          }
          return ChannelAnswer::json(nullptr);
        }
        // The size limit keeps one request from loading a file of any length into memory. The
        // content goes back as raw bytes, not as JSON.
        auto bytes = read_whole_file(path, kMaxReadBytes);
        if (!bytes) return ChannelAnswer::refusal(bytes.error());
        return ChannelAnswer::bytes(std::move(*bytes));
      },
      std::move(reply));
}

// Hands an address to the host once url_allowed accepts it. Asking for a particular program is
// refused before the address is looked at, while an explicit null for it counts as not asked.
void CommandRouter::open_url(const json& args, Reply reply) {
  auto url = text_argument(args, channel::open_url::arg::kUrl, channel::kOpenUrl);
  if (!url) return reply(ChannelAnswer::refusal(url.error()));
  if (auto with = args.find(channel::open_url::arg::kWith); with != args.end() && !with->is_null()) {
    return reply(ChannelAnswer::refusal("Not allowed to open url " + *url + " with a chosen program"));
  }
  if (!url_allowed(*url)) return reply(ChannelAnswer::refusal("Not allowed to open url " + *url));
  if (auto opened = host_.open_url(*url); !opened) return reply(ChannelAnswer::refusal(opened.error()));
  reply(ChannelAnswer::json(nullptr));
}

namespace {

// Reads exactly `size` bytes at `dest`; false when the file ends sooner.
bool read_exactly(int fd, char* dest, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, dest, size);
    // A signal can interrupt the call before any byte arrives, which is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the end of the file with bytes still owed.
    if (n <= 0) return false;
    dest += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Puts the length of `meta` in front of it as four bytes, lowest first, so the reader knows where
// the metadata ends and the content begins: [] becomes 02 00 00 00 5B 5D. `extra` adds nothing to
// the text and only reserves room for content appended later.
std::string with_length_prefix(const std::string& meta, std::size_t extra) {
  std::string out;
  out.reserve(4 + meta.size() + extra);
  auto n = static_cast<uint32_t>(meta.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += meta;
  return out;
}

}  // namespace

// Packs the first file of the drop as length, JSON metadata and content; further files are left
// out. No file gives an empty list. One that cannot be opened, is not a regular file, exceeds
// `limit` or ends early gives an entry with its name and the refused mark, without content.
std::string pack_dropped_files(const std::vector<DroppedFile>& files, std::uint64_t limit) {
  if (files.empty()) return with_length_prefix("[]", 0);
  const auto& f = files.front();
  auto name = to_valid_utf8(fs::path(f.path).filename().string());
  auto refused = [&] { return with_length_prefix(json::array({{{channel::dropped_file::kName, name}, {channel::dropped_file::kRefused, true}}}).dump(), 0); };

  // Non-blocking, so a named pipe is judged and refused instead of waited on.
  int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refused();
  struct stat st {};
  // Judged through the open descriptor, so the file examined is the one read even if the path is
  // replaced meanwhile. Directories open without error too and are turned away here by the
  // regular-file test.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return refused();
  }
  auto size = static_cast<std::size_t>(st.st_size);
  // Whole milliseconds since 1970: 1700000000 s and 123456789 ns give 1700000000123, the rest
  // being cut off.
  double mtime = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
  auto meta = json::array({{{channel::dropped_file::kName, name},
                             {channel::dropped_file::kType, f.type},
                             {channel::dropped_file::kLastModified, mtime},
                             {channel::dropped_file::kSize, size}}}).dump();
  // The bytes are read once, straight into the answer.
  auto out = with_length_prefix(meta, size);
  auto header = out.size();
  // Stays within the capacity with_length_prefix reserved, so the buffer is not moved and the
  // content needs no second copy.
  out.resize(header + size);
  bool complete = read_exactly(fd, out.data() + header, size);
  ::close(fd);
  // The metadata already promises `size` bytes, so a shorter content cannot be sent with it. Bytes
  // added to the file after fstat are simply not read.
  if (!complete) return refused();  // shrank while being read
  return out;
}

// The host delivers the files through a callback; only then is the packing, which reads the disk,
// given to a worker.
void CommandRouter::take_dropped_files(Reply reply) {
  host_.take_dropped_files([this, reply = std::move(reply)](std::vector<DroppedFile> files) mutable {
    on_worker([files = std::move(files)] { return ChannelAnswer::bytes(pack_dropped_files(files)); },
              std::move(reply));
  });
}

}  // namespace rtv

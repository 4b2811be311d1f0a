#include "command_router.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

#include "file_io.hpp"
#include "output_name.hpp"
#include "url_scope.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace rtv {

bool operation_granted(std::string_view operation) {
  static constexpr std::array<std::string_view, 9> kGranted{
      "choose_output_path", "write_file", "read_file",          "exists",          "remove",
      "open_url",           "take_dropped_files", "take_opened_files", "read_opened_file"};
  for (auto op : kGranted) {
    if (op == operation) return true;
  }
  return false;
}

void CommandRouter::handle(ChannelRequest request, Reply reply) {
  if (!operation_granted(request.operation)) {
    reply(ChannelAnswer::refusal("operation not allowed: " + request.operation, 403));
    return;
  }
  if (request.operation == "write_file") {
    write_file(std::move(request), std::move(reply));
    return;
  }
  auto args = parse_arguments(request.body);
  if (!args) {
    reply(ChannelAnswer::refusal(args.error() + " for `" + request.operation + "`"));
    return;
  }
  if (request.operation == "choose_output_path") return choose_output_path(*args, std::move(reply));
  if (request.operation == "open_url") return open_url(*args, std::move(reply));
  if (request.operation == "take_dropped_files") return take_dropped_files(std::move(reply));
  if (request.operation == "take_opened_files") return take_opened_files(std::move(reply));
  if (request.operation == "read_opened_file") return read_opened_file(*args, std::move(reply));
  file_operation(request.operation, *args, std::move(reply));
}

void CommandRouter::on_worker(std::function<ChannelAnswer()> job, Reply reply) {
  workers_.submit([this, job = std::move(job), reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<ChannelAnswer>(job());
    host_.post_to_main([answer, reply = std::move(reply)] { reply(std::move(*answer)); });
  });
}

void CommandRouter::choose_output_path(const json& args, Reply reply) {
  auto filename = text_argument(args, "filename", "choose_output_path");
  if (!filename) return reply(ChannelAnswer::refusal(filename.error()));
  auto ext = accepted_extension(*filename);
  if (!ext) return reply(ChannelAnswer::refusal("Formato de salida no admitido"));

  SaveDialogRequest dialog{*filename, filter_label(*ext), std::string(*ext)};
  // The command waits for the dialog on the blocking pool, so neither the
  // window nor the other requests wait with it.
  blocking_.submit([this, dialog = std::move(dialog), reply = std::move(reply)]() mutable {
    auto chosen = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
    auto future = chosen->get_future();
    host_.post_to_main([this, dialog, chosen] {
      host_.show_save_dialog(dialog, [chosen](Result<std::optional<std::string>> r) { chosen->set_value(std::move(r)); });
    });
    auto answer = [&]() -> ChannelAnswer {
      auto result = future.get();
      if (!result) return ChannelAnswer::refusal(result.error());
      if (!*result) return ChannelAnswer::json(nullptr);
      auto path = path_from_dialog_answer(**result);
      if (!path) return ChannelAnswer::refusal(path.error());
      if (auto added = scope_.allow_file(fs::path(*path)); !added) return ChannelAnswer::refusal(added.error());
      return ChannelAnswer::json(to_valid_utf8(*path));
    }();
    auto shared = std::make_shared<ChannelAnswer>(std::move(answer));
    host_.post_to_main([shared, reply = std::move(reply)] { reply(std::move(*shared)); });
  });
}

void CommandRouter::write_file(ChannelRequest request, Reply reply) {
  auto header = request.headers.find("path");
  if (header == request.headers.end()) return reply(ChannelAnswer::refusal("missing header `path` for `write_file`"));
  auto decoded = percent_decode(header->second);
  if (!decoded) return reply(ChannelAnswer::refusal(decoded.error()));
  auto resolved = scope_.resolve(*decoded, base_dir_from_header(request.headers));
  if (!resolved) return reply(ChannelAnswer::refusal(resolved.error()));
  if (!scope_.allows(*resolved)) {
    return reply(ChannelAnswer::refusal("forbidden path: " + resolved->string(), 403));
  }
  auto path = *resolved;
  auto body = std::make_shared<std::string>(std::move(request.body));
  on_worker(
      [path, body]() -> ChannelAnswer {
        if (auto written = write_file_atomic(path, *body); !written) return ChannelAnswer::refusal(written.error());
        return ChannelAnswer::json(nullptr);
      },
      std::move(reply));
}

void CommandRouter::file_operation(const std::string& operation, const json& args, Reply reply) {
  auto path_text = text_argument(args, "path", operation);
  if (!path_text) return reply(ChannelAnswer::refusal(path_text.error()));
  auto options = args.contains("options") ? args["options"] : json();
  auto resolved = scope_.resolve(*path_text, base_dir_option(options));
  if (!resolved) return reply(ChannelAnswer::refusal(resolved.error()));
  if (!scope_.allows(*resolved)) {
    return reply(ChannelAnswer::refusal("forbidden path: " + resolved->string(), 403));
  }
  auto path = *resolved;
  on_worker(
      [operation, path]() -> ChannelAnswer {
        if (operation == "exists") {
          struct stat st {};
          return ChannelAnswer::json(::lstat(path.c_str(), &st) == 0);
        }
        if (operation == "remove") {
          if (::unlink(path.c_str()) != 0) {
            return ChannelAnswer::refusal("failed to remove " + path.string() + ": " + std::strerror(errno));
          }
          return ChannelAnswer::json(nullptr);
        }
        auto bytes = read_whole_file(path);
        if (!bytes) return ChannelAnswer::refusal(bytes.error());
        return ChannelAnswer::bytes(std::move(*bytes));
      },
      std::move(reply));
}

void CommandRouter::open_url(const json& args, Reply reply) {
  auto url = text_argument(args, "url", "open_url");
  if (!url) return reply(ChannelAnswer::refusal(url.error()));
  if (args.contains("with") && !args["with"].is_null()) {
    return reply(ChannelAnswer::refusal("Not allowed to open url " + *url + " with a chosen program"));
  }
  if (!url_allowed(*url)) return reply(ChannelAnswer::refusal("Not allowed to open url " + *url));
  if (auto opened = host_.open_url(*url); !opened) return reply(ChannelAnswer::refusal(opened.error()));
  reply(ChannelAnswer::json(nullptr));
}

namespace {

std::string media_type_for(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"bmp", "image/bmp"}, {"avif", "image/avif"}, {"heic", "image/heic"},
      {"heif", "image/heif"}, {"pdf", "application/pdf"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
  }};
  for (const auto& [e, t] : kTypes) {
    if (e == ext) return std::string(t);
  }
  return "";
}

}  // namespace

std::string pack_dropped_files(const std::vector<DroppedFile>& files) {
  json meta = json::array();
  std::string data;
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto bytes = read_whole_file(f.path);
    if (!bytes) continue;
    auto name = fs::path(f.path).filename().string();
    double mtime = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
    meta.push_back({{"name", to_valid_utf8(name)},
                    {"type", media_type_for(name)},
                    {"lastModified", mtime},
                    {"size", bytes->size()}});
    data += *bytes;
  }
  auto text = meta.dump();
  std::string out(4, '\0');
  auto n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  out += text;
  out += data;
  return out;
}

void CommandRouter::take_dropped_files(Reply reply) {
  host_.take_dropped_files([this, reply = std::move(reply)](std::vector<DroppedFile> files) mutable {
    on_worker([files = std::move(files)] { return ChannelAnswer::bytes(pack_dropped_files(files)); },
              std::move(reply));
  });
}

}  // namespace rtv

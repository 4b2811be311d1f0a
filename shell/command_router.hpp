#pragma once
// Routes the page's requests to the program's command and services.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <functional>
#include <string_view>

#include "channel_request.hpp"
#include "file_scope.hpp"
#include "opened_files.hpp"
#include "output_file.hpp"
#include "recovery_notice.hpp"
#include "shell_host.hpp"
#include "task_pool.hpp"

namespace rtv {

using Reply = std::function<void(ChannelAnswer)>;

// Operations the page may call; everything else is refused.
bool operation_granted(std::string_view operation);

class CommandRouter {
 public:
  CommandRouter(FileScope& scope, ShellHost& host, TaskPool& workers, TaskPool& blocking)
      : scope_(scope), host_(host), workers_(workers), blocking_(blocking), pieces_(scope) {}

  // Called on the main thread; `reply` is invoked on the main thread, once.
  void handle(ChannelRequest request, Reply reply);

  // Files given to the program to open; the backend adds them (main thread).
  OpenedFiles& opened_files() { return opened_files_; }
  // Raised by the backend when it reloads the page after a crash.
  RecoveryNotice& recovery_notice() { return recovery_notice_; }
  // The page that sent files in pieces is gone: its unfinished files go too.
  void abandon_pieces() { pieces_.abandon_all(); }

 private:
  void choose_output_path(const nlohmann::json& args, Reply reply);
  void write_file(ChannelRequest request, Reply reply);
  void write_piece(ChannelRequest request, Reply reply);
  // The path a write names in its headers, if the page may write it; else the refusal.
  std::expected<std::filesystem::path, ChannelAnswer> write_target(const std::map<std::string, std::string>& headers) const;
  void file_operation(const std::string& operation, const nlohmann::json& args, Reply reply);
  void open_url(const nlohmann::json& args, Reply reply);
  void take_dropped_files(Reply reply);
  void take_opened_files(Reply reply);
  void read_opened_file(const nlohmann::json& args, Reply reply);
  // Runs `job` on the worker pool and posts its answer back to the main thread.
  void on_worker(std::function<ChannelAnswer()> job, Reply reply);

  FileScope& scope_;
  ShellHost& host_;
  TaskPool& workers_;
  TaskPool& blocking_;
  // Files the page sends in pieces, staged in the program's folder until the last one.
  PendingOutputs pieces_;
  OpenedFiles opened_files_;
  RecoveryNotice recovery_notice_;
};

// The most files a page may be sending in pieces at once.
inline constexpr std::size_t kMaxFilesInPieces = 4;

// The largest dropped file handed to the page. Photos and scanned PDFs stay
// far below it; beyond it the answer alone would take the web view seconds
// to receive and its several copies in the page would cost gigabytes.
inline constexpr std::uint64_t kDroppedFileLimit = 256ull << 20;

// Packs the first dropped file for the page (the page uses no other): a
// little-endian u32 length, a JSON list of at most one {name, type,
// lastModified, size}, then its bytes. A file that is not a regular file or
// is larger than `limit` is listed as {name, refused: true}, unread.
std::string pack_dropped_files(const std::vector<DroppedFile>& files, std::uint64_t limit = kDroppedFileLimit);

}  // namespace rtv

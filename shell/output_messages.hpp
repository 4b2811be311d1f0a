#pragma once
// The main program's side of the output messages (protocol/output_protocol.hpp):
// open a staged output, commit it to the path the save dialog answered,
// abandon it. The judging of paths stays here, in the main program, exactly
// as for `write_file`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "file_scope.hpp"
#include "output_file.hpp"
#include "output_protocol.hpp"
#include "result.hpp"
#include "shared_values.hpp"
#include "shell_host.hpp"
#include "task_pool.hpp"

namespace rtv {

struct OutputRequest {
  enum class Kind { open, commit, abandon };
  Kind kind = Kind::open;
  // commit: the resolved target, a path the save dialog answered.
  std::filesystem::path target;
  bool archive = false;  // open: the page writes a ZIP into it
  std::uint64_t id = 0;  // commit, abandon
};

// Reads a message; a commit's path is resolved and tested against the scope
// (absolute, no NUL byte, a file the save dialog answered). An open naming a
// path is refused: outputs are only ever staged. The error text is for the
// developer log.
Result<OutputRequest> parse_output_request(std::string_view name, std::string_view params, const FileScope& scope);

// The JSON text of an answer: {"id": n}, {} or {"error": text, "detail": text}.
std::string output_opened_reply(std::uint64_t id);
std::string output_done_reply();
std::string output_failed_reply(std::string_view detail);

// The outputs of this run and the answers to the messages about them.
class OutputService {
 public:
  explicit OutputService(const FileScope& scope) : scope_(scope), outputs_(scope) {}

  struct Answer {
    std::string params;
    int fd = -1;  // owned by the service: the platform layer duplicates it to send it
  };
  // open and abandon are quick; commit syncs the file, so run it off the
  // main loop.
  Answer handle(const OutputRequest& request);
  // Answers a message as it arrived: parsing failures become failure answers.
  Answer handle(std::string_view name, std::string_view params);

  // A message from the view showing `page_uri`, as a backend receives it.
  // False when `name` is no output message (nothing is answered). Otherwise
  // `reply` is called once, on the main thread: a refusal unless the view
  // shows our page; open and abandon answer at once; a commit syncs the file,
  // so it runs on `blocking` and its answer comes back through `host`.
  using Reply = std::function<void(const Answer&)>;
  bool receive(std::string_view page_uri, std::string name, std::string params, TaskPool& blocking, ShellHost& host,
               Reply reply);

  // The web process went away or the page was replaced.
  void abandon_all() { outputs_.abandon_all(); }
  std::size_t open_count() const { return outputs_.open_count(); }

 private:
  const FileScope& scope_;
  PendingOutputs outputs_;
};

}  // namespace rtv

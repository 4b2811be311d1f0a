#pragma once
// What the command router needs from the platform. Everything here is
// called on the main thread, and callbacks are invoked on the main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace rtv {

struct SaveDialogRequest {
  std::string suggested_name;
  std::string filter_label;  // "PNG"
  std::string extension;     // "png"
};

struct DroppedFile {
  std::string path;
  std::string type;  // MIME type as the platform names it for this file; may be empty
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual void post_to_main(std::function<void()> job) = 0;
  // Shows the save dialog without blocking; `done` gets the chosen path or
  // file address, or nothing when cancelled.
  virtual void show_save_dialog(const SaveDialogRequest& request,
                                std::function<void(Result<std::optional<std::string>>)> done) = 0;
  // Asks whether `name`, which exists, may be replaced; `done` gets the answer.
  virtual void confirm_replace(const std::string& name, std::function<void(bool)> done) = 0;
  virtual Result<void> open_url(const std::string& url) = 0;
  // The files of the latest drop on the window, handed out once; only the
  // first is typed (the page uses no other).
  virtual void take_dropped_files(std::function<void(std::vector<DroppedFile>)> done) = 0;
};

}  // namespace rtv

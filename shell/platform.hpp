#pragma once
// The seam between the portable program and a windowing backend. The GTK +
// WebKitGTK backend lives in gtk/; another backend implements the same.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_scope.hpp"
#include "resources.hpp"
#include "result.hpp"

namespace rtv {

// Options only the testable program accepts.
struct TestSeams {
  bool enabled = false;
  bool automation = false;
  std::optional<std::string> save_answer;  // absolute path or "cancel"
  std::optional<std::string> open_url_log;
  bool no_media_engine = false;  // the page takes its library path, as in a browser
};

// Everything built before the window exists.
struct AppContext {
  std::optional<AppDirectories> dirs;  // nothing when they could not be resolved
  ResourceTable resources{{}};
  ResourceTable icons{{}};
  std::vector<std::string> services;  // in the order they were registered
  std::vector<std::string> commands;
  TestSeams seams;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the main window with its web view, loads the page and runs the
  // event loop until the window is closed.
  virtual Result<void> run(AppContext& context) = 0;
};

std::unique_ptr<Backend> make_backend();

}  // namespace rtv

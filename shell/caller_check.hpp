#pragma once
// Who may use the command channel: only the main window's web view showing
// a page of our own origin. Foreign pages' requests reach the handler too,
// so it has to refuse them itself.
#include <optional>
#include <string>

namespace rtv {

struct CallerInfo {
  std::string method;                 // "POST"
  std::string request_uri;            // the channel address asked for
  std::optional<std::string> origin;  // the Origin header, when sent
  bool has_marker = false;            // the injected request function's header
  std::string view_uri;               // what the calling web view shows
  bool from_main_view = false;
};

bool caller_allowed(const CallerInfo& caller);

// Navigation stays on our own origin.
bool navigation_allowed(const std::string& uri);

}  // namespace rtv

// A text of the shared table with its `{name}` filled in, as the page's
// withName does.
#pragma once

#include <string>
#include <string_view>

namespace rtv::shared {

inline std::string with_name(std::string_view text, std::string_view name) {
  std::string out(text);
  if (auto at = out.find("{name}"); at != std::string::npos) out.replace(at, 6, name);
  return out;
}

}  // namespace rtv::shared

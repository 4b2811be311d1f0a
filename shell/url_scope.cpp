#include "url_scope.hpp"

#include <array>

namespace rtv {

bool url_allowed(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"mailto:", "tel:", "http://", "https://"};
  // Control characters could smuggle a second address or argument to the opener.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  for (auto p : kPrefixes) {
    if (url.starts_with(p)) return true;
  }
  return false;
}

}  // namespace rtv

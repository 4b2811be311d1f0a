#pragma once
#include <string_view>

namespace rtv {
// Web, mail and telephone addresses only: "mailto:*", "tel:*", "http://*", "https://*".
bool url_allowed(std::string_view url);
}  // namespace rtv

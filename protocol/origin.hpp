#pragma once
// The one origin the page is served from. The main program serves and guards
// it; the web-process extension lends the engine only to documents of it.
#include <string_view>

namespace rtv {

inline constexpr std::string_view kScheme = "rtv";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kOrigin = "rtv://app";

}  // namespace rtv

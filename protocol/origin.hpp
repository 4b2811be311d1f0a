#pragma once
// The one origin the page is served from. The main program serves and guards
// it; the web-process extension lends the engine only to documents of it.
#include <string_view>

namespace rtv {

inline constexpr std::string_view kScheme = "rtv";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kOrigin = "rtv://app";

// The command channel: requests of the page to the main program.
inline constexpr std::string_view kChannelPrefix = "/__channel/";
// Set by the injected request function; no-cors requests from elsewhere cannot carry it.
inline constexpr std::string_view kChannelMarkerHeader = "x-rtv-channel";

}  // namespace rtv

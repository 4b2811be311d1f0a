#pragma once
// Identity, window table and origin: everything the program is configured
// with is compiled in here.
#include <string_view>

#include "project_version.hpp"
#include "origin.hpp"

namespace rtv {

inline constexpr std::string_view kProductName = "Rerar TALVEA Vovi";
inline constexpr std::string_view kVersion = project::kVersion;
inline constexpr std::string_view kIdentifier = "rev.odudadeduzorora.vuzodozazavodud";
inline constexpr std::string_view kDescription = "Herramienta para la inclusión de logotipos TALVEA Vovi";
inline constexpr std::string_view kCompany = "davozavidadodiz";

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view content;
  int width, height;
  int min_width, min_height;
};
inline constexpr WindowConfig kMainWindow{"main", kProductName, "index.html", 1440, 900, 900, 650};

// The page is served from one fixed origin of our own scheme, with its
// command channel under it (origin.hpp).

inline constexpr int kStartFailureStatus = 101;

}  // namespace rtv

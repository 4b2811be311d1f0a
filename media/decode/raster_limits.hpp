#pragma once
// Size rules shared by every decoder: checked on header values before any
// pixel memory exists.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "shared_values.hpp"

namespace rtv::media {

// The web view hands back a blank canvas above this many pixels, so the page
// refuses such images; the native decoders refuse them before allocating.
inline constexpr std::uint64_t kMaxPixels{shared::canvas::kMaxPixels};

struct RasterSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t rgba_bytes() const { return std::size_t(width) * height * 4; }
  bool operator==(const RasterSize&) const = default;
};

inline bool fits_canvas(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width * height <= kMaxPixels;
}

// PDF page raster: longer side at most 3000 px, never more than twice the point size.
inline double pdf_raster_scale(double width, double height) {
  const double max_scale = shared::pdf_raster::kMaxScale, max_side = shared::pdf_raster::kMaxSide;
  return std::fmin(max_scale, max_side / std::fmax(1.0, std::fmax(width, height)));
}

inline RasterSize pdf_canvas_size(double viewport_width, double viewport_height) {
  auto side = [](double v) { return std::uint32_t(std::fmax(1.0, std::ceil(v))); };
  return {side(viewport_width), side(viewport_height)};
}

}  // namespace rtv::media

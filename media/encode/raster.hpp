// A view of straight (non-premultiplied) RGBA pixels as getImageData gives
// them: rows of width * 4 bytes, top row first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared_values.hpp"

namespace rtv::media {

/** The canvas's own limit: larger canvases come back blank. */
inline constexpr std::uint64_t kMaxRasterPixels{shared::canvas::kMaxPixels};

struct RasterView {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /** Bytes the caller holds at `rgba`. */
  std::size_t size = 0;
};

/** Sizes agree with the bytes held, neither side is 0 and the area is within the canvas limit. */
bool raster_valid(const RasterView& r);
/** Every alpha is 255. */
bool raster_opaque(const RasterView& r);
/** Every byte is 0: what a canvas the web view could not back hands out. */
bool raster_blank(const RasterView& r);

}  // namespace rtv::media

/*
 * Checks on raster views; raster_opaque and raster_blank scan `size` bytes, so that must match the
 * memory at `rgba`.
 */
#include "raster.hpp"

#include <cstring>

namespace rtv::media {

bool raster_valid(const RasterView& r) {
  if (!r.rgba || r.width == 0 || r.height == 0) return false;
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  const std::uint64_t pixels = std::uint64_t{r.width} * r.height;
  if (pixels > kMaxRasterPixels) return false;
  return r.size == pixels * 4;
}

bool raster_opaque(const RasterView& r) {
  for (std::size_t i = 3; i < r.size; i += 4)
    if (r.rgba[i] != 255) return false;
  return true;
}

bool raster_blank(const RasterView& r) {
  static constexpr std::uint8_t zeros[4096] = {};
  std::size_t i = 0;
  for (; i + sizeof zeros <= r.size; i += sizeof zeros)
    if (std::memcmp(r.rgba + i, zeros, sizeof zeros) != 0) return false;
  // The tail is shorter than the zero block.
  return std::memcmp(r.rgba + i, zeros, r.size - i) == 0;
}

}  // namespace rtv::media

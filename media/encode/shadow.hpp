// The A4 page's drop shadow: the composition on a raster 148 px larger, at
// (74, 74), over its shadow (black at 25 %, the canvas model's blur 40 = a
// Gaussian of standard deviation 20 approximated by three box blurs per
// direction, as the web view draws it), offset 24 px to the right and 24 px
// away from the strip's edge.
#pragma once

#include <cstdint>
#include <vector>

#include "raster.hpp"
#include "result.hpp"
#include "shared_values.hpp"

namespace rtv::media {

inline constexpr std::uint32_t kShadowMargin{shared::shadow::kMargin};
inline constexpr double kShadowAlpha = shared::shadow::kAlpha;
inline constexpr double kShadowBlur = shared::shadow::kBlur;
inline constexpr int kShadowOffset{shared::shadow::kOffset};

enum class StripEdge { top, bottom };

struct OwnedRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  RasterView view() const { return {rgba.data(), width, height, rgba.size()}; }
};

/** Size of each of the three box blurs for a Gaussian of standard deviation `sigma`. */
int box_blur_size(double sigma);

/** Fails with shadow_failed on a bad or too large raster. */
Result<OwnedRaster> shadow_raster(const RasterView& composition, StripEdge edge);

/** The shadow alone that an opaque width × height composition casts: transparent where the composition lies. */
Result<OwnedRaster> opaque_shadow_only(std::uint32_t width, std::uint32_t height, StripEdge edge);

}  // namespace rtv::media

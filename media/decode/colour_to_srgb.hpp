#pragma once
// Brings decoded RGBA pixels to sRGB, as the web view does for JPEG: an
// embedded ICC profile wins; otherwise an nclx description is converted by
// its primaries and transfer curve. Sources that already mean sRGB are left
// untouched (no work, no rounding).
#include <cstddef>
#include <cstdint>
#include <span>

namespace rtv::media {

// The parts of an nclx box that decide the colours (ITU-T H.273 code points),
// with the primaries' chromaticities as libheif decodes them.
struct NclxColour {
  int primaries = 2;  // 1 = BT.709/sRGB, 2 = unspecified
  int transfer = 2;   // 13 = sRGB, 1/6/14/15 = BT.709 family, 8 = linear
  double red_x = 0.64, red_y = 0.33, green_x = 0.30, green_y = 0.60;
  double blue_x = 0.15, blue_y = 0.06, white_x = 0.3127, white_y = 0.3290;
};

// Whether pixels described this way need converting at all.
bool nclx_is_srgb(const NclxColour& nclx);

// Converts `rgba` (width * height * 4 bytes, alpha kept) in place. Returns
// false when the profile is unusable (not an RGB profile, damaged): the
// pixels are then left as they are, which is what a viewer does.
bool icc_to_srgb(std::span<const std::uint8_t> icc, std::uint8_t* rgba, std::size_t pixels);
bool nclx_to_srgb(const NclxColour& nclx, std::uint8_t* rgba, std::size_t pixels);

}  // namespace rtv::media

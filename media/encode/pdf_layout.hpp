// Where the shadowed composition and the optional strip header lie on the A4
// page, in points from the page's top-left corner.
#pragma once

#include <cstdint>
#include <optional>

#include "shared_values.hpp"

namespace rtv::media {

inline constexpr double kA4Width = shared::a4::kWidth;
inline constexpr double kA4Height = shared::a4::kHeight;
inline constexpr double kPageMargin = shared::a4::kMargin;
inline constexpr double kHeaderMaxHeight = shared::a4::kHeaderMaxHeight;
inline constexpr double kHeaderGap = shared::a4::kHeaderGap;

struct PdfRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct PdfPlacement {
  std::optional<PdfRect> header;
  PdfRect image;
};

struct PixelSize {
  std::uint32_t width = 0, height = 0;
};

/** The image fills the box's width unless that makes it too tall; its aspect ratio is kept. */
PdfPlacement pdf_placement(PixelSize shadow, std::optional<PixelSize> strip);

}  // namespace rtv::media

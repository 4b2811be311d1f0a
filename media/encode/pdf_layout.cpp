/*
 * Places an optional header strip at the top of an A4 page and centres the image in the space left
 * below it.
 */
#include "pdf_layout.hpp"

namespace rtv::media {

PdfPlacement pdf_placement(PixelSize shadow, std::optional<PixelSize> strip) {
  const double W = kA4Width, H = kA4Height;
  double top = kPageMargin;
  PdfPlacement p;
  if (strip) {
    const double r = static_cast<double>(strip->width) / strip->height;
    double w = W - 2 * kPageMargin;
    double h = w / r;
    if (h > kHeaderMaxHeight) {
      h = kHeaderMaxHeight;
      w = h * r;
    }
    // The image box starts below the header, so a taller strip leaves the image less height.
    p.header = PdfRect{(W - w) / 2, top, w, h};
    top = top + h + kHeaderGap;
  }
  const double box_width = W - 2 * kPageMargin;
  const double box_height = H - kPageMargin - top;
  double d = box_width;
  double f = d * shadow.height / shadow.width;
  if (f > box_height) {
    f = box_height;
    d = f * shadow.width / shadow.height;
  }
  p.image = PdfRect{(W - d) / 2, top + (box_height - f) / 2, d, f};
  return p;
}

}  // namespace rtv::media

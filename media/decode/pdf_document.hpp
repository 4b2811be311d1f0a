#pragma once
// PDF documents with poppler: opened once from their bytes, pages rasterised
// on opaque white at the page loader's scale rule, RGBA out. Each page is
// measured first (cheap) so the caller can allocate the pixels, then drawn
// straight into them. One page is drawn at a time per document.
#include <cstdint>
#include "result.hpp"
#include <memory>
#include <span>

#include "raster_limits.hpp"

namespace rtv::media {

// A page's visible area in points (user space times its user unit), its own rotation applied.
struct PageExtent {
  double width = 0;
  double height = 0;
};

class PdfDocument {
 public:
  // Copies the bytes; damaged and password-protected files fail distinctly.
  static Result<PdfDocument> open(std::span<const std::uint8_t> bytes);

  int page_count() const;
  // Pages are numbered from 1.
  Result<PageExtent> extent(int page_number) const;
  // `fraction` (0 < fraction <= 1) of the page rule's scale draws the same
  // page with fewer pixels (a cheap look at a large page); any other value fails.
  Result<RasterSize> raster_size(int page_number, double fraction = 1.0) const;
  // Writes raster_size(page, fraction).rgba_bytes() bytes of opaque RGBA into `rgba`.
  Result<void> render_into(int page_number, std::span<std::uint8_t> rgba, double fraction = 1.0) const;
  // The document's own bytes, for drawing its pages as vectors elsewhere.
  std::span<const std::uint8_t> bytes() const;

  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

 private:
  struct State;
  explicit PdfDocument(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rtv::media

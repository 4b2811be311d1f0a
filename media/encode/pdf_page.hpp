// The one-page A4 PDF: the shadowed composition centred in its box, and the
// strip above it as header when one is given. Both images are embedded
// losslessly (Flate with PNG predictors) with their alpha as a soft mask.
#pragma once

#include <memory>
#include <optional>

#include "byte_sink.hpp"
#include "pdf_layout.hpp"
#include "raster.hpp"
#include "shadow.hpp"

namespace rtv::media {

/**
 * A PDF of raster pages, each laid out as the one-page PDF, written as the
 * pages come: the images go out compressed by us (filtered rows, zlib's
 * run-length matching), which general PDF libraries cannot take. The
 * header strip is embedded once for every page.
 */
class RasterPdfWriter {
public:
  RasterPdfWriter(ByteSink& out, const std::optional<RasterView>& strip);
  ~RasterPdfWriter();
  RasterPdfWriter(const RasterPdfWriter&) = delete;
  RasterPdfWriter& operator=(const RasterPdfWriter&) = delete;

  PdfPlacement add_shadowed(const RasterView& shadowed);
  PdfPlacement add_page(const RasterView& composition, StripEdge edge);
  /** The page tree and the trailer; at least one page is needed. */
  void finish();
  int pages() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

/** Writes the page holding `shadowed` (already cast by shadow_raster); gives where the images lie. */
PdfPlacement write_pdf_page(const RasterView& shadowed, const std::optional<RasterView>& strip, ByteSink& out);

/** Casts the composition's shadow and writes the page. */
PdfPlacement encode_pdf_page(const RasterView& composition, StripEdge edge, const std::optional<RasterView>& strip,
                             ByteSink& out);

}  // namespace rtv::media

// The one-page A4 PDF: the shadowed composition centred in its box, and the
// strip above it as header when one is given. Both images are embedded
// losslessly (Flate with PNG predictors) with their alpha as a soft mask.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "byte_sink.hpp"
#include "pdf_layout.hpp"
#include "raster.hpp"
#include "shadow.hpp"

namespace rtv::media {

/**
 * A raster page's images, shadowed and compressed before its turn to be
 * written: made on any thread, so that pages of one document compress side
 * by side while the file takes them in order.
 */
struct PreparedRasterPage {
  std::uint32_t width = 0, height = 0;  // the shadowed raster, or the composition when `over_shadow`
  std::vector<std::uint8_t> colour, alpha;
  // An opaque composition, drawn over the shadow its document makes once per size and edge.
  bool over_shadow = false;
  StripEdge edge = StripEdge::bottom;
};

/**
 * Compresses the page's image: an opaque composition (any photo) as it is,
 * to go over its document's shared shadow; else its shadowed copy.
 */
Result<PreparedRasterPage> prepare_raster_page(const RasterView& composition, StripEdge edge);

/**
 * A PDF of raster pages, each laid out as the one-page PDF, written as the
 * pages come: the images go out compressed by us (filtered rows, zlib's
 * run-length matching), which general PDF libraries cannot take. The
 * header strip is embedded once for every page.
 */
class RasterPdfWriter {
public:
  /** Writes the file's head and the strip. */
  static Result<RasterPdfWriter> open(ByteSink& out, const std::optional<RasterView>& strip);
  ~RasterPdfWriter();
  RasterPdfWriter(RasterPdfWriter&&) noexcept;
  RasterPdfWriter& operator=(RasterPdfWriter&&) noexcept;

  Result<PdfPlacement> add_shadowed(const RasterView& shadowed);
  Result<PdfPlacement> add_page(const RasterView& composition, StripEdge edge);
  Result<PdfPlacement> add_prepared(const PreparedRasterPage& page);
  /** The page tree and the trailer; at least one page is needed. */
  Result<void> finish();
  int pages() const;

private:
  explicit RasterPdfWriter(ByteSink& out);
  struct State;
  std::unique_ptr<State> state_;
};

/** Writes the page holding `shadowed` (already cast by shadow_raster); gives where the images lie. */
Result<PdfPlacement> write_pdf_page(const RasterView& shadowed, const std::optional<RasterView>& strip, ByteSink& out);

/** Casts the composition's shadow and writes the page. */
Result<PdfPlacement> encode_pdf_page(const RasterView& composition, StripEdge edge, const std::optional<RasterView>& strip,
                             ByteSink& out);

}  // namespace rtv::media

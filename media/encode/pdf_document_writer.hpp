// A multi-page A4 PDF written page by page as items finish, each page laid out
// as the one-page PDF lays out that item (same placement, same shadow, same
// header). An item that is a page of a PDF keeps that page's own content:
// drawn as vectors, clipped to where the raster would be, with the strip
// (one embedded copy for the whole document) and the stamp and mark layers
// over it. Such a page falls back to the raster composition when its source
// cannot be drawn cleanly. A light photo page is built the same way, with the
// photo as a JPEG in place of the source page.
#pragma once

#include <memory>
#include <optional>

#include "byte_sink.hpp"
#include "pdf_layout.hpp"
#include "pdf_page.hpp"
#include "raster.hpp"
#include "shadow.hpp"
#include "vector_source.hpp"

namespace rtv::media {

/** The compositor's drawImage(photo, sx, sy, sw, sh, dx, dy, dw, dh), photo pixels to composition pixels. */
struct PhotoDraw {
  double raster_width = 0, raster_height = 0;  // the photo raster the compositor drew from
  double sx = 0, sy = 0, sw = 0, sh = 0;
  double dx = 0, dy = 0, dw = 0, dh = 0;
};

/** The strip's rectangle in composition pixels; an outside strip has a white band across the canvas under it. */
struct StripDraw {
  double x = 0, y = 0, width = 0, height = 0;
  bool outside = false;
};

struct VectorPhoto {
  std::shared_ptr<const VectorSource> source;
  int page_number = 1;
  PhotoDraw photo;
  std::optional<StripDraw> strip;  // drawn from the document's strip
  /**
   * The layers above the strip (date stamp, mark backdrop, mark) on a
   * transparent composition-sized raster; empty (no pixels) when there are none.
   */
  RasterView layers;
};

/**
 * A photo page made light: the composition holds the photo layer only (the
 * photo on white, and an outside strip's white band), which goes in as the
 * JPEG made by `encode_light_photo`; the strip and the layers above it stay
 * lossless over it. The composition is opaque, so its shadow needs only its size.
 */
struct LightPhoto {
  std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
  std::optional<StripDraw> strip;
  RasterView layers;  // as VectorPhoto::layers
};

/** The photo layer as the light page's JPEG. Runs on any thread. */
Result<std::shared_ptr<const std::vector<std::uint8_t>>> encode_light_photo(const RasterView& photo_layer);

struct PdfPageItem {
  /**
   * The whole composition as the raster path draws it: the shadow's shape,
   * and the page when vectors fail. A vector page may leave it empty (no
   * pixels) when its composition is opaque, which a page raster always is:
   * `size` then gives its size, and a page that cannot stay vector is not
   * written (the outcome says so) so the caller can send the raster.
   */
  RasterView composition;
  StripEdge edge = StripEdge::bottom;
  std::optional<VectorPhoto> vector;
  PixelSize size{};
  std::optional<LightPhoto> light;
};

struct PageOutcome {
  PdfPlacement placement;
  bool vector = false;  // false: the raster composition was written
  bool written = true;  // false: vectors failed and no raster came with the item; nothing was written
};

class PdfDocumentWriter {
public:
  /**
   * `strip` is copied; it serves the header (when `header`) and the strip
   * layer of vector pages. Without `vector_pages` (no item is a PDF page
   * or light page) every page is a raster, written by the faster and smaller
   * raster writer; vector items are written from their composition there,
   * and light items are refused.
   */
  static Result<PdfDocumentWriter> open(ByteSink& out, const std::optional<RasterView>& strip, bool header,
                                         bool vector_pages = true);
  ~PdfDocumentWriter();
  PdfDocumentWriter(PdfDocumentWriter&&) noexcept;
  PdfDocumentWriter& operator=(PdfDocumentWriter&&) noexcept;

  /** Writes one page; a failure's code gives the page its Spanish message. */
  Result<PageOutcome> add_page(const PdfPageItem& item);
  /** A document of raster pages only: its pages can be prepared ahead (prepare_raster_page). */
  bool raster_only() const;
  /** Writes a page prepared ahead; raster-only documents only. */
  Result<PageOutcome> add_prepared(const PreparedRasterPage& page);
  /** Writes what the pages share (fonts) and the trailer; at least one page is needed. */
  Result<void> finish();
  int pages() const;

private:
  explicit PdfDocumentWriter(ByteSink& out);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rtv::media

/*
 * Writes a multi-page PDF in one of two modes fixed at open: raster-only documents go to a
 * RasterPdfWriter, all others are drawn on a cairo PDF surface. In cairo mode add_page works out
 * the placement, then paints the header, the shadow, the photo (vectors, JPEG or raster) and the
 * layers above it, and shows the page. PdfDocumentWriter::State holds the sink, the shared strip,
 * the cached shadows and the first write failure. cairo's output reaches the sink through
 * State::write, which may run during any page or in finish. Pages must be added before finish,
 * which ends the document.
 */
#include "pdf_document_writer.hpp"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "jpeg_encoder.hpp"

// cairo's PDF surface is the writer here because poppler draws a source page
// into it as vectors and text; it emits each page's images when the page is
// shown (so memory stays flat) and keeps one object per cairo surface, which
// is how every page shares one copy of the strip.
namespace rtv::media {
namespace {

// Drops one reference only; a surface that cairo still uses as a source lives on until cairo lets
// go of it.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

Error out_of_memory() { return fail(FailureCode::image_failed, "PDF: out of memory for an image"); }

/** Part of a straight-alpha RGBA raster as a premultiplied cairo image. */
Result<Surface> image_surface(const RasterView& r, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                              std::uint32_t h) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return out_of_memory();
  // Direct pixel access has to sit between cairo_surface_flush and cairo_surface_mark_dirty, or
  // cairo may work from stale contents.
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (std::uint32_t y = 0; y < h; ++y) {
    // Skips y0 + y full source rows and then x0 pixels: in a raster 10 wide, x0 = 2 and y0 = 3
    // start at byte (30 + 2) * 4 = 128.
    const std::uint8_t* in = r.rgba + ((std::size_t(y0) + y) * r.width + x0) * 4;
    auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
    for (std::uint32_t x = 0; x < w; ++x, in += 4) {
      const std::uint32_t a = in[3];
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      // ARGB32 pixels are native-endian 32-bit values, so they are built by shifts and not byte by
      // byte. Premultiplied channels may not exceed alpha, and the rounding keeps to that: 255 at
      // alpha 128 gives (32640 + 127) / 255 = 128.
      out[x] = a == 255 ? (0xff000000u | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2])
                        : (a << 24 | pre(in[0]) << 16 | pre(in[1]) << 8 | pre(in[2]));
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

Result<Surface> image_surface(const RasterView& r) { return image_surface(r, 0, 0, r.width, r.height); }

/**
 * A surface cairo embeds as the JPEG it carries (DCTDecode), never from its
 * pixels: they are left unwritten, so the untouched pages cost no memory.
 */
Result<Surface> jpeg_surface(const std::shared_ptr<const std::vector<std::uint8_t>>& jpeg, std::uint32_t w,
                             std::uint32_t h) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w), int(h)));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return out_of_memory();
  // cairo keeps a pointer to the JPEG bytes, not a copy. This heap-held shared_ptr keeps them
  // alive until cairo drops the data and calls the deleter below.
  auto* kept = new std::shared_ptr<const std::vector<std::uint8_t>>(jpeg);
  const cairo_status_t status = cairo_surface_set_mime_data(
      s.get(), CAIRO_MIME_TYPE_JPEG, (*kept)->data(), (*kept)->size(),
      [](void* p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, kept);
  if (status != CAIRO_STATUS_SUCCESS) {
    // On failure cairo has not taken over the deleter, so the holder is freed here.
    delete kept;
    return out_of_memory();
  }
  return s;
}

/** Paints a w × h pixel image into `rect` (points, top-left origin). */
void paint_image(cairo_t* cr, cairo_surface_t* image, double w, double h, const PdfRect& rect) {
  // Maps image pixels to points: an image 1000 pixels wide in a 500 point rect is scaled by 0.5.
  // Save and restore keep that transform from leaking into the next drawing; w and h must not be
  // zero.
  cairo_save(cr);
  cairo_translate(cr, rect.x, rect.y);
  cairo_scale(cr, rect.width / w, rect.height / h);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

// A missing strip is usable. Zero or negative sides pass too, because paint_over_photo skips the
// strip image for them.
bool strip_usable(const std::optional<StripDraw>& strip) {
  if (strip)
    for (double d : {strip->x, strip->y, strip->width, strip->height})
      if (!std::isfinite(d)) return false;
  return true;
}

// Guards the arithmetic in add_page: sw and sh are divisors there, and the other sides are scale
// factors, so they must be finite and positive. Offsets may be negative. Layers without pixels
// mean there are none; otherwise they must match the composition's size exactly, since they are
// placed on its pixel grid.
bool usable(const VectorPhoto& v, PixelSize size) {
  const PhotoDraw& p = v.photo;
  if (!v.source) return false;
  if (v.layers.rgba && (!raster_valid(v.layers) || v.layers.width != size.width || v.layers.height != size.height))
    return false;
  for (double d : {p.raster_width, p.raster_height, p.sw, p.sh, p.dw, p.dh})
    if (!finite_positive(d)) return false;
  for (double d : {p.sx, p.sy, p.dx, p.dy})
    if (!std::isfinite(d)) return false;
  return strip_usable(v.strip);
}

// Checks only that JPEG bytes exist; they are not decoded or compared with the page size.
bool usable(const LightPhoto& l, PixelSize size) {
  if (!l.jpeg || l.jpeg->empty()) return false;
  if (l.layers.rgba && (!raster_valid(l.layers) || l.layers.width != size.width || l.layers.height != size.height))
    return false;
  return strip_usable(l.strip);
}

// A width of 0 means that nothing was drawn.
struct Box {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

/** The smallest rectangle holding every pixel that is not fully transparent. */
Box drawn_box(const RasterView& r) {
  // The bounds start inside out, and x1 and y1 are exclusive. A single visible pixel at (4, 7)
  // gives x0 = 4, x1 = 5, y0 = 7, y1 = 8, so a 1 × 1 box; with no visible pixel x1 stays 0 and the
  // box is empty.
  std::uint32_t x0 = r.width, y0 = r.height, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < r.height; ++y) {
    const std::uint8_t* row = r.rgba + std::size_t(y) * r.width * 4;
    for (std::uint32_t x = 0; x < r.width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    }
  }
  if (x1 <= x0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Either `raster` is set, or `pdf` and `cr` are; the two modes never mix in one document.
struct PdfDocumentWriter::State {
  // Held by reference, so the sink must outlive the document, including its destructor.
  ByteSink& out;
  std::optional<OwnedRaster> strip;
  Surface strip_surface;
  bool header = false;
  // Pages of one document mostly share their composition size: cairo embeds
  // a surface drawn on several pages once, so an opaque composition's shadow
  // is made and compressed once per size and strip edge.
  struct CachedShadow {
    std::uint32_t width, height;
    StripEdge edge;
    Surface surface;
  };
  std::vector<CachedShadow> shadows;
  std::optional<RasterPdfWriter> raster;  // a document of raster pages only
  Surface pdf;
  cairo_t* cr = nullptr;
  // Counts shown cairo pages only; a raster document keeps its own count in `raster`.
  int pages = 0;
  std::optional<Failure> write_failure;  // the sink's, kept from cairo's write callback
  bool finished = false;
  bool abandoned = false;

  explicit State(ByteSink& sink) : out(sink) {}
  ~State() {
    // A document left unfinished writes nothing more: the caller discards what it got.
    abandoned = true;
    // Destroying an unfinished surface makes cairo flush its remaining output through write, so
    // `abandoned` has to be set before this. The context goes first because it holds a reference
    // to the surface.
    if (cr) cairo_destroy(cr);
    shadows.clear();
    pdf.reset();
  }

  // Returns a borrowed pointer that a later call may invalidate by evicting its entry, so it
  // should be painted at once. Reusing the same surface is what lets cairo embed the shadow once.
  Result<cairo_surface_t*> opaque_shadow(std::uint32_t width, std::uint32_t height, StripEdge edge) {
    for (const CachedShadow& c : shadows)
      if (c.width == width && c.height == height && c.edge == edge) return c.surface.get();
    constexpr std::size_t kKept = 3;
    const auto shadow = opaque_shadow_only(width, height, edge);
    if (!shadow) return Error(shadow.error());
    auto surface = image_surface(shadow->view());
    if (!surface) return Error(surface.error());
    // Evicts the entry made first, not the one least recently used: after sizes A, B and C, a new
    // D drops A even if A was just reused.
    if (shadows.size() == kKept) shadows.erase(shadows.begin());
    shadows.push_back({width, height, edge, std::move(*surface)});
    return shadows.back().surface.get();
  }

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<State*>(closure);
    // Once a write has failed nothing more reaches the sink, and the first failure is the one
    // kept.
    if (self->abandoned || self->write_failure) return CAIRO_STATUS_WRITE_ERROR;
    // Nothing may be thrown through cairo's C frames.
    try {
      auto written = self->out.write({data, length});
      if (written) return CAIRO_STATUS_SUCCESS;
      self->write_failure = written.error();
    } catch (const std::exception& e) {
      self->write_failure = Failure(FailureCode::save_failed, std::string("PDF: output: ") + e.what());
    }
    return CAIRO_STATUS_WRITE_ERROR;
  }

  Result<void> check(const char* what) {
    // The sink's own failure goes first, as cairo would report only a general write error. Needs a
    // live `cr`, so it cannot be used after finish has destroyed it.
    if (write_failure) return Error(*write_failure);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
      return fail(FailureCode::image_failed, std::string("PDF: ") + what + ": " + cairo_status_to_string(cairo_status(cr)));
    return {};
  }
};

PdfDocumentWriter::PdfDocumentWriter(ByteSink& out) : state_(std::make_unique<State>(out)) {}
// Moving hands over the State pointer and leaves the source without one; a moved-from writer may
// only be assigned to or destroyed.
PdfDocumentWriter::PdfDocumentWriter(PdfDocumentWriter&&) noexcept = default;
PdfDocumentWriter& PdfDocumentWriter::operator=(PdfDocumentWriter&&) noexcept = default;

Result<PdfDocumentWriter> PdfDocumentWriter::open(ByteSink& out, const std::optional<RasterView>& strip, bool header,
                                                  bool vector_pages) {
  PdfDocumentWriter writer(out);
  State& st = *writer.state_;
  if (!vector_pages) {
    // The raster writer uses the strip for the header alone, so without a header it gets none.
    auto raster = RasterPdfWriter::open(out, header ? strip : std::nullopt);
    if (!raster) return Error(raster.error());
    st.raster.emplace(std::move(*raster));
    return writer;
  }
  if (strip) {
    if (!raster_valid(*strip)) return fail(FailureCode::strip_failed, "PDF: invalid strip");
    OwnedRaster copy{strip->width, strip->height, std::vector<std::uint8_t>(strip->rgba, strip->rgba + strip->size)};
    st.strip = std::move(copy);
    auto surface = image_surface(st.strip->view());
    if (!surface) return Error(surface.error());
    st.strip_surface = std::move(*surface);
  }
  // A header is only on when a strip exists; add_page relies on this when it dereferences the
  // strip.
  st.header = header && strip.has_value();
  // cairo keeps &st as its write closure. This stays valid when the writer is moved, because the
  // State is on the heap and only its owner changes.
  st.pdf.reset(cairo_pdf_surface_create_for_stream(&State::write, &st, kA4Width, kA4Height));
  cairo_pdf_surface_set_metadata(st.pdf.get(), CAIRO_PDF_METADATA_CREATOR, "Rerar TALVEA Vovi");
  st.cr = cairo_create(st.pdf.get());
  if (auto started = st.check("start"); !started) return Error(started.error());
  return writer;
}

PdfDocumentWriter::~PdfDocumentWriter() = default;

bool PdfDocumentWriter::raster_only() const { return state_->raster.has_value(); }

Result<PageOutcome> PdfDocumentWriter::add_prepared(const PreparedRasterPage& page) {
  State& st = *state_;
  // Refused after finish, and in a document opened for vector pages, which has no raster writer.
  if (st.finished || !st.raster) return fail(FailureCode::image_failed, "PDF: document already finished");
  const auto placement = st.raster->add_prepared(page);
  if (!placement) return Error(placement.error());
  return PageOutcome{*placement, false, true};
}

int PdfDocumentWriter::pages() const { return state_->raster ? state_->raster->pages() : state_->pages; }

Result<std::shared_ptr<const std::vector<std::uint8_t>>> encode_light_photo(const RasterView& photo_layer) {
  VectorSink jpeg;
  if (auto encoded = encode_jpeg(photo_layer, jpeg, int(shared::jpeg::kLightPdfQuality)); !encoded)
    return Error(encoded.error());
  // Shared ownership lets jpeg_surface hand these bytes to cairo without copying them.
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg.data));
}

namespace {

/** The strip (and an outside strip's white band), then the layers above it, over a layered page's photo. */
Result<void> paint_over_photo(cairo_t* cr, const std::optional<StripDraw>& strip_draw, cairo_surface_t* strip_surface,
                      const std::optional<OwnedRaster>& strip, const RasterView& layers, double ox, double oy, double s,
                      double cw) {
  // `ox` and `oy` are the composition's top-left corner in points, `s` is points per composition
  // pixel and `cw` the composition's width in pixels.
  if (strip_draw && strip) {
    const StripDraw& sd = *strip_draw;
    if (sd.outside) {
      // The white band spans the full composition width, however narrow the strip is, and is
      // painted first so that the strip lies on it.
      cairo_rectangle(cr, ox, oy + sd.y * s, cw * s, sd.height * s);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
    }
    if (sd.width > 0 && sd.height > 0)
      paint_image(cr, strip_surface, strip->width, strip->height,
                  {ox + sd.x * s, oy + sd.y * s, sd.width * s, sd.height * s});
  }
  if (layers.rgba) {
    // Only the box around visible pixels is embedded, not the whole transparent layer. With s =
    // 0.5, a 200 × 40 box at (100, 50) lands 50 and 25 points from the origin and measures 100 ×
    // 20 points.
    const Box b = drawn_box(layers);
    if (b.w > 0) {
      auto layer = image_surface(layers, b.x, b.y, b.w, b.h);
      if (!layer) return Error(layer.error());
      paint_image(cr, layer->get(), b.w, b.h, {ox + b.x * s, oy + b.y * s, b.w * s, b.h * s});
    }
  }
  return {};
}

}  // namespace

// Input checks and vector recording come before any painting, so a refusal there leaves the
// document usable. Errors after painting starts leave a half-drawn page behind.
Result<PageOutcome> PdfDocumentWriter::add_page(const PdfPageItem& item) {
  State& st = *state_;
  if (st.finished) return fail(FailureCode::image_failed, "PDF: document already finished");
  const RasterView& c = item.composition;
  const bool drawn = c.rgba != nullptr;
  // Without composition pixels the item must carry a vector page, and its size is then taken from
  // item.size.
  if (drawn ? !raster_valid(c) : !item.vector) return fail(FailureCode::shadow_failed, "PDF: invalid composition");
  const PixelSize size = drawn ? PixelSize{c.width, c.height} : item.size;
  // Multiplied in 64 bits because the product can overflow 32: 70000 × 70000 is 4.9 billion.
  if (size.width == 0 || size.height == 0 || std::uint64_t{size.width} * size.height > kMaxRasterPixels)
    return fail(FailureCode::shadow_failed, "PDF: invalid composition");
  // A light page's composition lacks its strip: it is never written as the page.
  const bool light = item.light.has_value();
  if (light && (!drawn || item.vector || !usable(*item.light, size)))
    return fail(FailureCode::image_failed, "PDF: invalid light page");

  if (st.raster) {
    if (light) return fail(FailureCode::image_failed, "PDF: light page in a raster-only document");
    // This mode cannot draw vectors, so an item without pixels is reported as not written; it is
    // not an error, and the page count stays as it was.
    if (!drawn)
      return PageOutcome{pdf_placement({size.width + 2 * kShadowMargin, size.height + 2 * kShadowMargin}, std::nullopt),
                         false, false};
    const auto placement = st.raster->add_page(c, item.edge);
    if (!placement) return Error(placement.error());
    return PageOutcome{*placement, false, true};
  }

  const auto& strip = st.strip;
  // The shadow raster is larger than the composition by one margin on every side, and it is this
  // larger image that gets placed on the page.
  const PixelSize shadow_size{size.width + 2 * kShadowMargin, size.height + 2 * kShadowMargin};
  const PdfPlacement placement =
      pdf_placement(shadow_size, st.header ? std::optional<PixelSize>({strip->width, strip->height}) : std::nullopt);

  // The page's vectors, recorded first: a page poppler cannot draw cleanly goes out as the raster.
  Surface recording;
  std::optional<PageSize> page_size;
  // Unusable vector data is not an error: `recording` stays empty and the page falls back to its
  // raster.
  if (item.vector && usable(*item.vector, size)) {
    page_size = item.vector->source->page_size(item.vector->page_number);
    if (page_size) recording.reset(item.vector->source->record_page(item.vector->page_number));
  }
  const bool vector = recording != nullptr;
  // Nothing has been painted yet, so the caller can add the same page again with its composition.
  if (!vector && !light && !drawn) return PageOutcome{placement, false, false};

  cairo_t* cr = st.cr;
  if (st.header) paint_image(cr, st.strip_surface.get(), strip->width, strip->height, *placement.header);

  // One scale serves both axes. If a shadow raster 1200 pixels wide is placed 600 points wide, s
  // is 0.5, and the composition starts half a point inside the placed image for each pixel of
  // margin.
  const double s = placement.image.width / shadow_size.width;  // points per composition pixel
  const double ox = placement.image.x + kShadowMargin * s, oy = placement.image.y + kShadowMargin * s;
  const double cw = size.width, ch = size.height;

  // A step that fails leaves the page unshown: the document is spoilt and the caller drops it.
  if (light) {
    // A light composition is opaque, so the cached shadow for its size and edge will do.
    const auto shadow = st.opaque_shadow(size.width, size.height, item.edge);
    if (!shadow) return Error(shadow.error());
    paint_image(cr, *shadow, shadow_size.width, shadow_size.height, placement.image);
    auto photo = jpeg_surface(item.light->jpeg, size.width, size.height);
    if (!photo) return Error(photo.error());
    paint_image(cr, photo->get(), cw, ch, {ox, oy, cw * s, ch * s});
    photo->reset();
    auto over = paint_over_photo(cr, item.light->strip, st.strip_surface.get(), strip, item.light->layers, ox, oy, s, cw);
    if (!over) return Error(over.error());
  } else if (!vector) {
    // The fallback: composition and shadow go in as one image, without separate strip or layers,
    // since the composition already contains them.
    auto shadowed = shadow_raster(c, item.edge);
    if (!shadowed) return Error(shadowed.error());
    auto image = image_surface(shadowed->view());
    *shadowed = {};
    if (!image) return Error(image.error());
    paint_image(cr, image->get(), shadow_size.width, shadow_size.height, placement.image);
  } else {
    // The shadow alone: the page's own layers cover the composition.
    if (!drawn || raster_opaque(c)) {
      // An undrawn composition counts as opaque by contract, so both cases can share the cached
      // shadow.
      const auto shadow = st.opaque_shadow(size.width, size.height, item.edge);
      if (!shadow) return Error(shadow.error());
      paint_image(cr, *shadow, shadow_size.width, shadow_size.height, placement.image);
    } else {
      // With transparency the shadow depends on the composition's shape, so it is made for this
      // page and not cached.
      auto made = shadow_raster(c, item.edge);
      if (!made) return Error(made.error());
      OwnedRaster& shadowed = *made;
      for (std::uint32_t y = 0; y < c.height; ++y) {
        const std::uint8_t* in = c.rgba + std::size_t(y) * c.width * 4;
        // Moves in by the margin on both axes to reach the pixel that matches the composition's
        // (0, y).
        std::uint8_t* out = shadowed.rgba.data() + ((std::size_t(y) + kShadowMargin) * shadowed.width + kShadowMargin) * 4;
        // Clears the fully opaque pixels, which the page's own layers cover; pixels with lower
        // alpha stay as shadow_raster made them.
        for (std::uint32_t x = 0; x < c.width; ++x)
          if (in[x * 4 + 3] == 255) std::memset(out + x * 4, 0, 4);
      }
      auto shadow = image_surface(shadowed.view());
      if (!shadow) return Error(shadow.error());
      paint_image(cr, shadow->get(), shadowed.width, shadowed.height, placement.image);
    }

    const VectorPhoto& v = *item.vector;
    const PhotoDraw& p = v.photo;

    // The photo: clipped to its destination (and the canvas) as drawImage is, on white as the raster is.
    const double cx0 = std::max(p.dx, 0.0), cy0 = std::max(p.dy, 0.0);
    // Intersects the photo's destination with the canvas: dx = -20, dw = 100 and cw = 60 give 0 to
    // min(80, 60) = 60. A photo wholly outside gives an empty range and is skipped, white backing
    // included.
    const double cx1 = std::min(p.dx + p.dw, cw), cy1 = std::min(p.dy + p.dh, ch);
    if (cx1 > cx0 && cy1 > cy0) {
      cairo_save(cr);
      cairo_rectangle(cr, ox + cx0 * s, oy + cy0 * s, (cx1 - cx0) * s, (cy1 - cy0) * s);
      cairo_clip(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      // The transforms apply to a point in reverse order: page units to photo raster pixels, minus
      // the crop origin, scaled to the destination, then moved into place. With a page 500 wide,
      // raster_width 1000, sx 100, sw 400, dx 10, dw 200 and s 0.5, page x = 100 becomes 200, then
      // 100, then 25, and lands at ox + 30.
      cairo_translate(cr, ox + p.dx * s, oy + p.dy * s);
      cairo_scale(cr, s * p.dw / p.sw, s * p.dh / p.sh);
      cairo_translate(cr, -p.sx, -p.sy);
      cairo_scale(cr, p.raster_width / page_size->width, p.raster_height / page_size->height);
      cairo_set_source_surface(cr, recording.get(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    recording.reset();
    auto over = paint_over_photo(cr, v.strip, st.strip_surface.get(), strip, v.layers, ox, oy, s, cw);
    if (!over) return Error(over.error());
  }

  cairo_show_page(cr);
  // cairo errors are sticky, so one check after the page is shown also catches failures from the
  // drawing calls above; only a page that passes is counted.
  if (auto shown = st.check("page"); !shown) return Error(shown.error());
  ++st.pages;
  return PageOutcome{placement, vector, true};
}

Result<void> PdfDocumentWriter::finish() {
  State& st = *state_;
  if (st.raster) {
    st.finished = true;
    return st.raster->finish();
  }
  if (st.finished) return {};
  // Checked before `finished` is set, so pages can still be added after this refusal.
  if (st.pages == 0) return fail(FailureCode::image_failed, "PDF: document without pages");
  st.finished = true;
  cairo_destroy(st.cr);
  st.cr = nullptr;
  // Finishing writes out what cairo still holds through State::write, so the sink's failure and
  // the surface status can only be judged afterwards.
  cairo_surface_finish(st.pdf.get());
  if (st.write_failure) return Error(*st.write_failure);
  if (cairo_surface_status(st.pdf.get()) != CAIRO_STATUS_SUCCESS)
    return fail(FailureCode::image_failed,
                std::string("PDF: ") + cairo_status_to_string(cairo_surface_status(st.pdf.get())));
  return {};
}

}  // namespace rtv::media

// Any bytes as a user's PDF redrawn at save time: opened as a vector source,
// its first two pages measured and recorded, and each written as the save
// writes a PDF page item (the photo fitted into a small composition, a strip
// over it) into one document, which must then open with one page per item.
// A page poppler cannot draw cleanly must come back as nothing, never as a
// half-drawn recording. poppler and cairo come from Debian without coverage
// instrumentation (see fuzz_heic_decode.cpp).
#include <cairo.h>
#include <poppler/cpp/poppler-document.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "encode/pdf_document_writer.hpp"
#include "encode/vector_source.hpp"
#include "library_leaks.hpp"

namespace rm = rtv::media;

extern "C" const char* __asan_default_options() { return kSlowUnwind; }

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Small, so the shadow stays cheap; the page is scaled into it as any photo is.
constexpr std::uint32_t kWidth = 240, kHeight = 180;

std::vector<std::uint8_t> flat(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 20, px[i + 1] = 70, px[i + 2] = 150, px[i + 3] = alpha;
  return px;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::shared_ptr<const rm::VectorSource> source = rm::VectorSource::open(std::span(data, size));
  if (!source) return 0;
  const int pages = source->page_count();
  check(pages >= 1);
  check(!source->page_size(0) && !source->page_size(pages + 1) && !source->record_page(-1));

  static const std::vector<std::uint8_t> strip_px = flat(64, 8, 255);
  static const std::vector<std::uint8_t> layer_px = [] {
    auto px = flat(kWidth, kHeight, 0);
    for (std::size_t i = 3; i < px.size() / 8; i += 4) px[i] = 200;  // a stamp along the top
    return px;
  }();
  const rm::RasterView strip{strip_px.data(), 64, 8, strip_px.size()};

  rm::VectorSink out;
  int written = 0;
  // A failure is the save's to report; anything else is a crash.
  const rtv::Result<void> saved = [&]() -> rtv::Result<void> {
    auto opened = rm::PdfDocumentWriter::open(out, strip, /*header=*/true);
    if (!opened) return rtv::Error(opened.error());
    rm::PdfDocumentWriter& writer = *opened;
    for (int page = 1; page <= 2 && page <= pages; ++page) {
      const auto s = source->page_size(page);
      if (s) check(std::isfinite(s->width) && std::isfinite(s->height) && s->width > 0 && s->height > 0);
      std::unique_ptr<cairo_surface_t, SurfaceFree> recording(source->record_page(page));
      if (recording) {
        check(s.has_value());
        check(cairo_surface_status(recording.get()) == CAIRO_STATUS_SUCCESS);
        check(cairo_surface_get_type(recording.get()) == CAIRO_SURFACE_TYPE_RECORDING);
      }
      recording.reset();

      // The photo is the page's raster (its longer side 1000 px), covering the composition.
      const double longer = s ? std::fmax(s->width, s->height) : 1.0;
      const double rw = s ? std::fmax(1.0, s->width * 1000 / longer) : 1000, rh = s ? std::fmax(1.0, s->height * 1000 / longer) : 750;
      const double cover = std::fmax(kWidth / rw, kHeight / rh);
      const rm::PhotoDraw photo{rw, rh, 0, 0, rw, rh, (kWidth - rw * cover) / 2, (kHeight - rh * cover) / 2, rw * cover, rh * cover};
      const rm::RasterView layers{layer_px.data(), kWidth, kHeight, layer_px.size()};
      rm::PdfPageItem item{{}, page == 1 ? rm::StripEdge::bottom : rm::StripEdge::top,
                           rm::VectorPhoto{source, page, photo, rm::StripDraw{0, kHeight - 24, kWidth, 24, page == 2},
                                           page == 1 ? layers : rm::RasterView{}},
                           {kWidth, kHeight}};
      const auto added = writer.add_page(item);
      if (!added) return rtv::Error(added.error());
      const rm::PageOutcome outcome = *added;
      // Without a composition to fall back on, a page is written only as vectors.
      check(outcome.written == outcome.vector);
      written += outcome.written;
    }
    if (written == 0) return {};
    return writer.finish();
  }();
  if (!saved || written == 0) return 0;
  check(out.data.size() > 5 && std::equal(out.data.begin(), out.data.begin() + 5, "%PDF-"));
  std::unique_ptr<poppler::document> reread(
      poppler::document::load_from_raw_data(reinterpret_cast<const char*>(out.data.data()), int(out.data.size())));
  check(reread && reread->pages() == written);
  return 0;
}

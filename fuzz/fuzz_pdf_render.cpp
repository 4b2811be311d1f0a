// Any bytes as a PDF: open, count pages, measure and rasterise the first two
// pages. The raster size must follow the page rule (at most 3000 px on the
// longer side) whatever the file claims. poppler comes from Debian without
// coverage instrumentation (see fuzz_heic_decode.cpp).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "decode/pdf_document.hpp"
#include "library_leaks.hpp"

namespace {

// Pages up to 4 MiB of RGBA are drawn whole; larger ones (A4 and Letter at
// the rule's scale are about 8 MB, the largest 36 MB) at the reduced scale
// that brings them to about 4 MiB, so their sizes, user units and drawing are
// still reached at a pace a sanitised run can keep.
constexpr std::size_t kFullRasterBytes = 4u << 20;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_opaque(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) check(rgba[i] == 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = rtv::media::PdfDocument::open(std::span(data, size));
  if (!document) return 0;
  check(document->page_count() >= 1);
  check(!document->raster_size(0) && !document->raster_size(document->page_count() + 1));
  for (int page = 1; page <= 2 && page <= document->page_count(); ++page) {
    auto s = document->raster_size(page);
    if (!s) continue;
    check(s->width >= 1 && s->height >= 1 && s->width <= 3000 && s->height <= 3000);
    check(!document->raster_size(page, 0.0) && !document->raster_size(page, 1.5) &&
          !document->raster_size(page, std::nan("")));

    double fraction = 1.0;
    if (s->rgba_bytes() > kFullRasterBytes) fraction = std::sqrt(double(kFullRasterBytes) / double(s->rgba_bytes()));
    auto r = document->raster_size(page, fraction);
    check(bool(r));
    check(r->width >= 1 && r->height >= 1 && r->width <= s->width && r->height <= s->height);

    std::vector<std::uint8_t> rgba(r->rgba_bytes());
    if (document->render_into(page, rgba, fraction)) check_opaque(rgba);  // always opaque
    // A buffer of another size is refused before anything is drawn.
    std::vector<std::uint8_t> wrong(rgba.size() + 4);
    check(!document->render_into(page, wrong, fraction));
  }
  return 0;
}

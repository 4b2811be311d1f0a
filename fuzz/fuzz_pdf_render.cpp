// Any bytes as a PDF: open, count pages, measure and rasterise the first two
// pages. The raster size must follow the page rule (at most 3000 px on the
// longer side) whatever the file claims. poppler comes from Debian without
// coverage instrumentation (see fuzz_heic_decode.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "decode/pdf_document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = rtv::media::PdfDocument::open(std::span(data, size));
  if (!document) return 0;
  if (document->page_count() < 1) std::abort();
  for (int page = 1; page <= 2 && page <= document->page_count(); ++page) {
    auto s = document->raster_size(page);
    if (!s) continue;
    if (s->width < 1 || s->height < 1 || s->width > 3000 || s->height > 3000) std::abort();
    // Full rasters are slow under the sanitizers; small pages show the same faults.
    if (s->rgba_bytes() > (4u << 20)) continue;
    std::vector<std::uint8_t> rgba(s->rgba_bytes());
    if (document->render_into(page, rgba))
      for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) std::abort();  // always opaque
  }
  return 0;
}

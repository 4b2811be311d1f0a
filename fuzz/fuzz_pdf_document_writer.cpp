// The multi-page PDF writer with what the page hands it: compositions of any
// size (also none, empty or over the canvas limit), any alpha, placements of
// the photo and the strip as any numbers (NaN, infinities, huge), layers of
// the wrong size, page numbers outside the source, a strip or none, and an
// output that fails part-way. Every page must be written, or refused with the
// save's error; a finished document must open with one page per page written.
//
// Input, read front to back (missing bytes read as 0; fuzz/make-seeds.mjs
// writes seeds in this layout):
//   u8  flags: 1 header, 2 vector pages, 4 strip, 8 output fails, 16 source from the tail
//   strip:   u8 width-1 (%64), u8 height-1 (%32), u8 alpha mode
//   fails:   u16 bytes written before the output fails
//   u8  pages-1 (%3)
//   page:    u8 flags: 1 composition, 2 edge top, 4 vector, 8 strip draw, 16 strip outside, 32 layers, 64 layers of another size,
//                      128 light (the composition is a photo layer, written as a JPEG under the strip and layers)
//            u16 width, u16 height (0: 0, 65535: both over the canvas limit, else 1 + v % 320); u8 alpha mode
//            vector or light: i8 page number; 10 numbers (photo draw); strip draw: 4 numbers
//            number: u8 kind (NaN, +inf, -inf, 0, -0, 1e300, -1e300, denormal, else i32 / 16)
//   tail:    the source PDF's bytes (without flag 16 a built-in one-page PDF)
#include <poppler/cpp/poppler-document.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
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

struct Reader {
  std::span<const std::uint8_t> in;
  std::uint8_t u8() {
    if (in.empty()) return 0;
    const std::uint8_t v = in[0];
    in = in.subspan(1);
    return v;
  }
  std::uint16_t u16() { return std::uint16_t(u8() << 8 | u8()); }
  std::uint32_t u32() { return std::uint32_t(u16()) << 16 | u16(); }
  double number() {
    switch (const std::uint8_t kind = u8(); kind) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return 0.0;
      case 4: return -0.0;
      case 5: return 1e300;
      case 6: return -1e300;
      case 7: return std::numeric_limits<double>::denorm_min();
      default: return double(std::int32_t(u32())) / 16;
    }
  }
  std::uint32_t side() {
    const std::uint16_t v = u16();
    if (v == 0) return 0;
    if (v == 0xffff) return 70000;
    return 1 + v % 320;
  }
};

// Alpha modes: opaque, all transparent, half and half, and in-between values.
std::vector<std::uint8_t> raster(std::uint32_t w, std::uint32_t h, std::uint8_t mode) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0, n = 0; i < px.size(); i += 4, ++n) {
    px[i] = std::uint8_t(n * 7), px[i + 1] = std::uint8_t(n * 13), px[i + 2] = 200;
    switch (mode % 4) {
      case 0: px[i + 3] = 255; break;
      case 1: px[i + 3] = 0; break;
      case 2: px[i + 3] = (n % w) < w / 2 ? 255 : 0; break;
      default: px[i + 3] = std::uint8_t(n * 31); break;
    }
  }
  return px;
}

rm::RasterView view(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  return {px.data(), w, h, px.size()};
}

// The output of a save that fails once `limit` bytes are written (a full disk).
class FailingSink final : public rm::ByteSink {
 public:
  explicit FailingSink(std::optional<std::uint64_t> limit) : limit_(limit) {}
  rtv::Result<void> write(std::span<const std::uint8_t> bytes) override {
    if (limit_ && data.size() + bytes.size() > *limit_) return rtv::fail(rtv::FailureCode::save_failed, "disk full");
    data.insert(data.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::uint64_t position() const override { return data.size(); }
  std::vector<std::uint8_t> data;

 private:
  std::optional<std::uint64_t> limit_;
};

constexpr std::string_view kBuiltInSource =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 5 0 R >> >> "
    "/Contents 4 0 R >> endobj\n"
    "4 0 obj << /Length 86 >> stream\n"
    "0.2 0.6 0.9 rg 0 0 400 300 re f 0 0 0 rg BT /F1 24 Tf 40 150 Td (Hola mundo) Tj ET\n"
    "endstream endobj\n"
    "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

bool inside_page(const rm::PdfRect& r) {
  constexpr double e = 1e-6;
  return std::isfinite(r.x) && std::isfinite(r.y) && r.width >= 0 && r.height >= 0 && r.x >= -e && r.y >= -e &&
         r.x + r.width <= rm::kA4Width + e && r.y + r.height <= rm::kA4Height + e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{std::span(data, size)};
  const std::uint8_t flags = in.u8();
  const bool header = flags & 1, vector_pages = flags & 2, with_strip = flags & 4, fails = flags & 8;

  std::vector<std::uint8_t> strip_px;
  std::optional<rm::RasterView> strip;
  if (with_strip) {
    const std::uint32_t w = 1 + in.u8() % 64, h = 1 + in.u8() % 32;
    strip_px = raster(w, h, in.u8());
    strip = view(strip_px, w, h);
  }
  std::optional<std::uint64_t> limit;
  if (fails) limit = in.u16();
  const int page_count = 1 + in.u8() % 3;

  struct Page {
    std::uint8_t flags;
    std::uint32_t width, height;
    std::vector<std::uint8_t> composition, layers;
    std::uint32_t layers_width, layers_height;
    int page_number;
    rm::PhotoDraw photo;
    rm::StripDraw strip;
  };
  std::vector<Page> pages;
  for (int i = 0; i < page_count; ++i) {
    Page p{};
    p.flags = in.u8();
    p.width = in.side(), p.height = in.side();
    // Legal sizes stay small (a large shadow is slow, not wrong); the sentinel is over the limit on both sides.
    if (p.width == 70000 || p.height == 70000) p.width = p.height = 70000;
    const std::uint8_t alpha = in.u8();
    // Pixels are only made for sizes that can exist; the others test the refusal.
    const bool real = p.width > 0 && p.height > 0 && p.width <= 320 && p.height <= 320;
    if ((p.flags & 1) && real) p.composition = raster(p.width, p.height, alpha);
    if (p.flags & (4 | 128)) {
      p.page_number = std::int8_t(in.u8());
      double* d[] = {&p.photo.raster_width, &p.photo.raster_height, &p.photo.sx, &p.photo.sy, &p.photo.sw,
                     &p.photo.sh, &p.photo.dx, &p.photo.dy, &p.photo.dw, &p.photo.dh,
                     &p.strip.x, &p.strip.y, &p.strip.width, &p.strip.height};
      for (double* v : d) *v = in.number();
      p.strip.outside = p.flags & 16;
      if ((p.flags & 32) && real) {
        p.layers_width = p.flags & 64 ? p.width + 1 : p.width;
        p.layers_height = p.height;
        p.layers = raster(p.layers_width, p.layers_height, alpha + 1);
      }
    }
    pages.push_back(std::move(p));
  }

  const std::span<const std::uint8_t> source_bytes =
      flags & 16 ? in.in
                 : std::span(reinterpret_cast<const std::uint8_t*>(kBuiltInSource.data()), kBuiltInSource.size());
  const std::shared_ptr<const rm::VectorSource> source = rm::VectorSource::open(source_bytes);

  FailingSink out(limit);
  int written = 0;
  bool finished = false;
  // A failure is the save's to report, with its message; anything else is a crash.
  const rtv::Result<void> saved = [&]() -> rtv::Result<void> {
    auto opened = rm::PdfDocumentWriter::open(out, strip, header, vector_pages);
    if (!opened) return rtv::Error(opened.error());
    rm::PdfDocumentWriter& writer = *opened;
    for (const Page& p : pages) {
      rm::PdfPageItem item;
      if (!p.composition.empty()) item.composition = view(p.composition, p.width, p.height);
      item.edge = p.flags & 2 ? rm::StripEdge::top : rm::StripEdge::bottom;
      item.size = {p.width, p.height};
      if (p.flags & 4) {
        rm::VectorPhoto v{source, p.page_number, p.photo, std::nullopt, {}};
        if (p.flags & 8) v.strip = p.strip;
        if (!p.layers.empty()) v.layers = view(p.layers, p.layers_width, p.layers_height);
        item.vector = v;
      }
      if (p.flags & 128) {
        rm::LightPhoto l{nullptr, std::nullopt, {}};
        if (!p.composition.empty()) {
          auto jpeg = rm::encode_light_photo(item.composition);
          if (!jpeg) return rtv::Error(jpeg.error());
          l.jpeg = std::move(*jpeg);
        }
        if (p.flags & 8) l.strip = p.strip;
        if (!p.layers.empty()) l.layers = view(p.layers, p.layers_width, p.layers_height);
        item.light = l;
      }
      const auto added = writer.add_page(item);
      if (!added) return rtv::Error(added.error());
      const rm::PageOutcome outcome = *added;
      // A light page is its JPEG, never vectors, and only in a layered document.
      if (item.light) check(outcome.written && !outcome.vector && vector_pages && !item.vector);
      // A page is refused (failed) unless it has pixels or vectors to offer.
      check(!p.composition.empty() || item.vector);
      if (outcome.vector) check(vector_pages && item.vector && source);
      if (!outcome.written) check(p.composition.empty() && !outcome.vector);
      if (p.composition.empty() && outcome.written) check(outcome.vector);
      check(inside_page(outcome.placement.image));
      if (outcome.placement.header) check(inside_page(*outcome.placement.header));
      written += outcome.written;
    }
    if (written > 0) {
      if (auto done = writer.finish(); !done) return done;
      finished = true;
      check(writer.pages() == written);
    }
    return {};
  }();
  if (!saved) check(!rtv::page_message(saved.error()).empty());
  if (!finished) return 0;
  check(out.data.size() > 5 && std::memcmp(out.data.data(), "%PDF-", 5) == 0);
  std::unique_ptr<poppler::document> reread(
      poppler::document::load_from_raw_data(reinterpret_cast<const char*>(out.data.data()), int(out.data.size())));
  check(reread && reread->pages() == written);
  return 0;
}

/*
 * Opens a PDF with poppler, measures its pages and rasterises them to opaque RGBA. `open` keeps
 * its own copy of the bytes and records the pages' user units. `raster_size` and `render_into`
 * both start from `extent` and apply the same scale formula, so a buffer allocated from the first
 * has the size the second demands. A mutex in State serialises page creation and drawing within
 * one document.
 */
#include "pdf_document.hpp"

#include "pdf_user_unit.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <cmath>
#include <utility>
#include <cstring>
#include <mutex>
#include <vector>

namespace rtv::media {
namespace {

// poppler reports every oddity of a damaged file on stderr; the page gets
// one message instead.
void quiet(const std::string&, void*) {}
// The error function is global to poppler, so it is installed once, even when several threads open
// documents together.
void silence_poppler_once() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
}

}  // namespace

// `bytes` is declared before `document` and so destroyed after it; poppler never outlives its
// input. Living on the heap, the buffer and the mutex stay put when a PdfDocument is moved.
struct PdfDocument::State {
  std::vector<char> bytes;  // poppler reads from these for the document's life
  std::unique_ptr<poppler::document> document;
  std::vector<double> user_units;  // per page; missing means 1
  mutable std::mutex drawing;
  double user_unit(int page_number) const {
    const auto i = std::size_t(page_number - 1);
    return i < user_units.size() ? user_units[i] : 1.0;
  }
};

PdfDocument::PdfDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

Result<PdfDocument> PdfDocument::open(std::span<const std::uint8_t> bytes) {
  silence_poppler_once();
  // poppler takes the length as an int, so a larger size would be mangled by the cast below.
  if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) return fail(FailureCode::pdf_damaged);
  auto state = std::make_unique<State>();
  state->bytes.assign(bytes.begin(), bytes.end());
  state->document.reset(poppler::document::load_from_raw_data(state->bytes.data(), int(state->bytes.size())));
  if (!state->document) return fail(FailureCode::pdf_damaged);
  // Tested before the page count, so a protected file is reported as such whatever count it gives.
  if (state->document->is_locked()) return fail(FailureCode::pdf_password);
  if (state->document->pages() < 1) return fail(FailureCode::pdf_damaged);
  state->user_units = pdf_user_units(state->bytes);
  return PdfDocument(std::move(state));
}

int PdfDocument::page_count() const { return state_->document->pages(); }

// The span points into State: it survives a move of the document but not its destruction.
std::span<const std::uint8_t> PdfDocument::bytes() const {
  return {reinterpret_cast<const std::uint8_t*>(state_->bytes.data()), state_->bytes.size()};
}

Result<PageExtent> PdfDocument::extent(int page_number) const {
  if (page_number < 1 || page_number > page_count()) return fail(FailureCode::pdf_no_page);
  std::lock_guard lock(state_->drawing);
  std::unique_ptr<poppler::page> page(state_->document->create_page(page_number - 1));
  if (!page) return fail(FailureCode::pdf_damaged);
  // The crop box, already clipped to the media box, in units of 1/72 inch.
  const poppler::rectf box = page->page_rect(poppler::crop_box);
  const double unit = state_->user_unit(page_number);
  // A 612 x 792 box with a user unit of 2 measures 1224 x 1584 points.
  PageExtent e{std::fabs(box.width()) * unit, std::fabs(box.height()) * unit};
  if (!std::isfinite(e.width) || !std::isfinite(e.height)) return fail(FailureCode::pdf_damaged);
  const auto o = page->orientation();
  // Landscape and seascape are quarter turns, so the sides trade places; upside down keeps them.
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(e.width, e.height);
  return e;
}

namespace {
// NaN fails both comparisons and is refused too.
bool valid_fraction(double fraction) { return fraction > 0 && fraction <= 1; }
}  // namespace

Result<RasterSize> PdfDocument::raster_size(int page_number, double fraction) const {
  if (!valid_fraction(fraction)) return fail(FailureCode::pdf_render);
  auto e = extent(page_number);
  if (!e) return Error(e.error());
  const double scale = pdf_raster_scale(e->width, e->height) * fraction;
  return pdf_canvas_size(e->width * scale, e->height * scale);
}

Result<void> PdfDocument::render_into(int page_number, std::span<std::uint8_t> rgba, double fraction) const {
  if (!valid_fraction(fraction)) return fail(FailureCode::pdf_render);
  auto e = extent(page_number);
  if (!e) return Error(e.error());
  const double scale = pdf_raster_scale(e->width, e->height) * fraction;
  // Must stay the same computation as in `raster_size`, or correctly allocated buffers would be
  // refused.
  const RasterSize size = pdf_canvas_size(e->width * scale, e->height * scale);
  if (rgba.size() != size.rgba_bytes()) return fail(FailureCode::pdf_render);

  // Taken only now because `extent` locks the same non-recursive mutex; holding it across that
  // call would deadlock.
  std::lock_guard lock(state_->drawing);
  std::unique_ptr<poppler::page> page(state_->document->create_page(page_number - 1));
  if (!page) return fail(FailureCode::pdf_render);
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_argb32);
  // poppler draws user space as points: a larger unit is a higher resolution.
  const double dpi = 72.0 * scale * state_->user_unit(page_number);
  // With a 3000-pixel limit, the 612 x 792 page of unit 2 gets scale 3000 / 1584, about 1.894,
  // hence about 273 dpi. Its 612 units then span 2318.2 pixels, which the canvas size rounds up to
  // 2319.
  poppler::image image =
      renderer.render_page(page.get(), dpi, dpi, 0, 0, int(size.width), int(size.height), poppler::rotate_0);
  if (!image.is_valid() || image.width() != int(size.width) || image.height() != int(size.height) ||
      image.format() != poppler::image::format_argb32)
    return fail(FailureCode::pdf_render);

  // ARGB32 is a native-endian word per pixel: B, G, R, A in memory here. The
  // paper is opaque, so there is no premultiplication to undo.
  const char* src = image.const_data();
  // Rows in poppler's image may be padded, so the source advances by this stride while the output
  // is packed.
  const std::size_t stride = std::size_t(image.bytes_per_row());
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(src + y * stride);
    std::uint8_t* out = rgba.data() + std::size_t(y) * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  return {};
}

}  // namespace rtv::media

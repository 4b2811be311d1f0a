// The engine's argument reader: any JSON (with the `$` stand-ins of
// tests/native/engine_value_fake.hpp for buffers, functions, NaN...) as the
// options of every engine function. What a reader accepts must keep the
// boundary's promises, or the fuzzer aborts.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine_call.hpp"
#include "engine_value_fake.hpp"

namespace {

using namespace rtv::engine;

// Aborting makes libFuzzer report the input, and unlike assert it still works when NDEBUG is
// defined.
void check(bool ok) {
  if (!ok) std::abort();
}

void check_id(std::uint32_t id) { check(id >= 1); }
// The page number is signed, so this rules out negatives as well as zero.
void check_page(std::int32_t page) { check(page >= 1); }
void check_text(const std::string& t) { check(t.find('\0') == std::string::npos); }
// The stored view must match what its owner reports now, in both address and length; a view of an
// older or different buffer fails here.
void check_bytes(const Bytes& b) {
  check(b.owner != nullptr);
  auto held = b.owner->bytes();
  check(held && held->data() == b.data.data() && held->size() == b.data.size());
}
// The pixel count is taken in 64 bits because a 32-bit product can wrap: 65536 x 65536 would come
// out as 0 and pass the limit. The buffer must then fit exactly, so a 2 x 3 raster needs 24 bytes.
void check_raster(const Raster& r) {
  check_bytes(r.pixels);
  check(r.width >= 1 && r.height >= 1);
  check(std::uint64_t(r.width) * r.height <= rtv::media::kMaxPixels);
  check(r.pixels.data.size() == std::size_t(r.width) * r.height * 4);
}
void check_finite(std::initializer_list<double> values) {
  for (double v : values) check(std::isfinite(v));
}

}  // namespace

// The same options go to every reader in turn. A reader may refuse them freely; only what it
// accepts is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto options = fake::FakeValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!options) return 0;

  if (auto a = read_heic_open(options)) check_bytes(a->bytes), check_text(a->name);
  if (auto a = read_heic_decode(options)) check_id(a->heic), check_bytes(a->pixels);
  if (auto a = read_pdf_open(options)) check_bytes(a->bytes);
  if (auto a = read_pdf_page_size(options)) check_id(a->pdf), check_page(a->page);
  if (auto a = read_pdf_render(options)) check_id(a->pdf), check_page(a->page), check_bytes(a->pixels);
  if (auto a = read_release(options)) check_id(a->id);
  // Nothing in the result is checked; the call only has to return without crashing.
  read_output_open(options);
  if (auto a = read_output_commit(options)) check_id(a->output), check_text(a->path);
  if (auto a = read_output(options)) check_id(a->output);
  if (auto a = read_output_encode(options)) {
    check_id(a->output);
    check_raster(a->image);
    // The name and the strip are optional, so they are checked only when present.
    if (a->name) check_text(*a->name);
    if (a->strip) check_raster(*a->strip);
  }
  if (auto a = read_pdf_doc_begin(options)) {
    check_id(a->output);
    if (a->entry) check_text(*a->entry);
    if (a->strip) check_raster(*a->strip);
  }
  if (auto a = read_pdf_doc_add_page(options)) {
    check_id(a->doc);
    // A page needs something to draw: a composition, a vector source or both.
    check(a->composition || a->vector);
    // Checked on the page's own size, since a page with only a vector has no raster to carry the
    // limit.
    check(std::uint64_t(a->width) * a->height <= rtv::media::kMaxPixels);
    // Either raster may be missing, but one that is present must have exactly the page's width and
    // height.
    for (const auto* r : {&a->composition, &a->layers}) {
      if (!*r) continue;
      check_raster(**r);
      check((*r)->width == a->width && (*r)->height == a->height);
    }
    if (a->vector) {
      check_id(a->vector->pdf);
      check_page(a->vector->page);
      const auto& p = a->vector->photo;
      check_finite({p.raster_width, p.raster_height, p.sx, p.sy, p.sw, p.sh, p.dx, p.dy, p.dw, p.dh});
      // The strip's placement is optional even when the page has a vector.
      if (const auto& s = a->vector->strip) check_finite({s->x, s->y, s->width, s->height});
    }
  }
  if (auto a = read_doc(options)) check_id(a->doc);
  return 0;
}

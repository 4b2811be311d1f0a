/*
 * Turns the bytes of a HEIC/HEIF file into upright 8-bit RGBA in the caller's buffer. `open`
 * parses the container, takes the primary image's handle and checks its size; context, handle and
 * size then travel in State to `decode_into`, which decodes, copies the rows out and corrects
 * their colours in place. libheif's objects sit in unique_ptrs with matching release calls, so
 * early returns free them; only the decoding options are freed by hand.
 */
#include "heic_decoder.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <vector>

#include "colour_to_srgb.hpp"

namespace rtv::media {
namespace {

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};

// libheif's own ceiling on a side, which it applies to the coded picture too:
// a file can claim a small image and code a huge one (fuzzing found a 521-byte
// file that made libheif allocate over 4 GiB at 65535). 16384 bounds that at
// the canvas limit's square; the pixel count is checked by us.
constexpr int kMaxSide = 16384;

}  // namespace

// Members are destroyed in reverse order, so the handle is released before the context it came
// from.
struct HeicImage::State {
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleFree> handle;
  RasterSize size;
};

HeicImage::HeicImage(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to destroy it. A
// moved-from object has a null `state_`: only assign to it or destroy it.
HeicImage::HeicImage(HeicImage&&) noexcept = default;
HeicImage& HeicImage::operator=(HeicImage&&) noexcept = default;
HeicImage::~HeicImage() = default;

RasterSize HeicImage::size() const { return state_->size; }

// Matches the opening bytes of PNG, GIF ("GIF8", common to 87a and 89a) and JPEG. Each length test
// precedes the indexing, so short or empty input gives false instead of a read past the end.
bool has_other_image_signature(std::span<const std::uint8_t> b) {
  if (b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4e && b[3] == 0x47) return true;
  if (b.size() >= 4 && b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46 && b[3] == 0x38) return true;
  return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

Result<HeicImage> HeicImage::open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || has_other_image_signature(bytes)) return fail(FailureCode::heic_unreadable);
  auto state = std::make_unique<State>();
  state->context.reset(heif_context_alloc());
  if (!state->context) return fail(FailureCode::heic_unreadable);
  // Has to precede the read, because the limit acts while the file is parsed.
  heif_context_set_maximum_image_size_limit(state->context.get(), kMaxSide);
  // The context keeps pointing into `bytes`, and `decode_into` reads the coded picture from there
  // later.
  heif_error e = heif_context_read_from_memory_without_copy(state->context.get(), bytes.data(), bytes.size(), nullptr);
  if (e.code != heif_error_Ok) {
    // libheif refuses a side over its limit while reading the boxes.
    const bool too_big = e.code == heif_error_Memory_allocation_error ||
                         e.subcode == heif_suberror_Security_limit_exceeded;
    return fail(too_big ? FailureCode::too_large : FailureCode::heic_unreadable);
  }
  heif_image_handle* handle = nullptr;
  e = heif_context_get_primary_image_handle(state->context.get(), &handle);
  if (e.code != heif_error_Ok || !handle) return fail(FailureCode::heic_unreadable);
  state->handle.reset(handle);
  const int w = heif_image_handle_get_width(handle);
  const int h = heif_image_handle_get_height(handle);
  if (w <= 0 || h <= 0) return fail(FailureCode::heic_unreadable);
  // Both sides are known to be positive here, so the casts cannot turn a negative int into a huge
  // size, and the product of two ints fits in 64 bits.
  if (!fits_canvas(std::uint64_t(w), std::uint64_t(h))) return fail(FailureCode::too_large);
  state->size = {std::uint32_t(w), std::uint32_t(h)};
  return HeicImage(std::move(state));
}

// The buffer must match exactly: 4000 x 3000 needs 48,000,000 bytes. All failures return before
// the first row is copied, leaving `rgba` untouched; after that the call succeeds whatever the
// colour profile holds.
Result<void> HeicImage::decode_into(std::span<std::uint8_t> rgba) const {
  const RasterSize size = state_->size;
  if (rgba.size() != size.rgba_bytes()) return fail(FailureCode::heic_unreadable);
  heif_image_handle* handle = state_->handle.get();

  heif_decoding_options* options = heif_decoding_options_alloc();
  // Zero keeps rotation and mirroring on, so the decoded picture has the upright size the handle
  // reported.
  options->ignore_transformations = 0;
  heif_image* raw = nullptr;
  heif_error e = heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
  heif_decoding_options_free(options);
  if (e.code != heif_error_Ok || !raw) return fail(FailureCode::heic_unreadable);
  std::unique_ptr<heif_image, ImageFree> image(raw);

  // The buffer was sized from the handle, so a picture of another size or depth would break the
  // copy's arithmetic of four bytes per pixel.
  if (heif_image_get_width(raw, heif_channel_interleaved) != int(size.width) ||
      heif_image_get_height(raw, heif_channel_interleaved) != int(size.height) ||
      heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
    return fail(FailureCode::heic_unreadable);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
  const std::size_t row = std::size_t(size.width) * 4;
  if (!plane || stride < 0 || std::size_t(stride) < row) return fail(FailureCode::heic_unreadable);
  // Rows may be padded in libheif's plane but are packed in `rgba`: with width 100 and stride 416,
  // row 2 is read at byte 832 and written at 800.
  for (std::uint32_t y = 0; y < size.height; ++y)
    std::memcpy(rgba.data() + y * row, plane + std::size_t(y) * std::size_t(stride), row);
  // Releases libheif's copy of the pixels before the colour step, which lowers peak memory.
  image.reset();

  const std::size_t pixels = std::size_t(size.width) * size.height;
  const auto type = heif_image_handle_get_color_profile_type(handle);
  // An ICC profile wins over nclx, and the return keeps the pixels from being converted twice. An
  // empty or unreadable ICC profile falls through to nclx; with neither, the pixels stay as
  // decoded.
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const std::size_t n = heif_image_handle_get_raw_color_profile_size(handle);
    std::vector<std::uint8_t> icc(n);
    if (n > 0 && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
      icc_to_srgb(icc, rgba.data(), pixels);
      return {};
    }
  }
  heif_color_profile_nclx* raw_nclx = nullptr;
  const heif_error got = heif_image_handle_get_nclx_color_profile(handle, &raw_nclx);
  // libheif hands out the profile also when it refuses a value in it (unknown
  // primaries): it is ours to free either way.
  std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(raw_nclx);
  if (got.code == heif_error_Ok && nclx) {
    NclxColour c{int(nclx->color_primaries), int(nclx->transfer_characteristics),
                 nclx->color_primary_red_x,   nclx->color_primary_red_y,
                 nclx->color_primary_green_x, nclx->color_primary_green_y,
                 nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                 nclx->color_primary_white_x, nclx->color_primary_white_y};
    nclx.reset();
    nclx_to_srgb(c, rgba.data(), pixels);
  }
  return {};
}

}  // namespace rtv::media

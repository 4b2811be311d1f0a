/*
 * Casts a black shadow around a composition, on a canvas larger by kShadowMargin on each side.
 * shadow_canvas checks the sizes and gives a zeroed raster, and the shadow is written to its alpha
 * bytes alone, which leaves the colour black. An opaque composition takes a short path,
 * multiplying two blurred lines; others have their alpha plane blurred in three passes along rows
 * and three along columns. The composition then goes on top at the margin, except in
 * opaque_shadow_only.
 */
#include "shadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>


namespace rtv::media {
namespace {

using Window = std::pair<int, int>;  // pixels before and after the centre

// Three boxes in a row come close to a Gaussian. An odd size of 5 gives (2, 2) three times. An
// even size has no centre pixel, so 4 gives (2, 1) and (1, 2), whose half-pixel shifts cancel,
// then (2, 2), which is 5 wide.
std::array<Window, 3> box_windows(double sigma) {
  const int d = box_blur_size(sigma);
  const int half = d >> 1;
  if (d % 2 == 1) return {Window{half, half}, Window{half, half}, Window{half, half}};
  return {Window{half, half - 1}, Window{half - 1, half}, Window{half, half}};
}

/** One box blur along rows; outside the raster counts as 0. */
void box_rows(const float* src, float* dst, std::size_t width, std::size_t height, int before, int after) {
  const double scale = 1.0 / (before + after + 1);
  for (std::size_t y = 0; y < height; ++y) {
    const float* s = src + y * width;
    float* d = dst + y * width;
    double sum = 0;
    // Loads the first `after` pixels. The loop then adds pixel x + after before it writes and
    // drops x - before afterwards, so at each write the sum covers x - before to x + after,
    // whatever the window's size costs.
    for (std::size_t x = 0; x < std::min<std::size_t>(after, width); ++x) sum += s[x];
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t enter = x + after;
      if (enter < width) sum += s[enter];
      d[x] = static_cast<float>(sum * scale);
      if (x >= static_cast<std::size_t>(before)) sum -= s[x - before];
    }
  }
}

/** The same along columns, a row at a time so memory is read in order. */
void box_columns(const float* src, float* dst, std::size_t width, std::size_t height, int before, int after) {
  const double scale = 1.0 / (before + after + 1);
  // One running sum per column, all moved down together.
  std::vector<double> sum(width, 0.0);
  for (std::size_t y = 0; y < std::min<std::size_t>(after, height); ++y)
    for (std::size_t x = 0; x < width; ++x) sum[x] += src[y * width + x];
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t enter = y + after;
    if (enter < height)
      for (std::size_t x = 0; x < width; ++x) sum[x] += src[enter * width + x];
    for (std::size_t x = 0; x < width; ++x) dst[y * width + x] = static_cast<float>(sum[x] * scale);
    if (y >= static_cast<std::size_t>(before)) {
      const float* leave = src + (y - before) * width;
      for (std::size_t x = 0; x < width; ++x) sum[x] -= leave[x];
    }
  }
}

// Clamped before the cast, as converting a double outside the byte's range is undefined.
std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

/** Three box blurs of a line holding 1 on [start, start + length). */
std::vector<float> blurred_run(std::size_t size, std::size_t start, std::size_t length, double sigma) {
  std::vector<float> a(size, 0.0f), b(size);
  // The run must fit in the line, which holds as long as kShadowOffset is no larger than
  // kShadowMargin.
  std::fill(a.begin() + start, a.begin() + start + length, 1.0f);
  for (auto [before, after] : box_windows(sigma)) {
    box_rows(a.data(), b.data(), size, 1, before, after);
    std::swap(a, b);
  }
  return a;
}

/** An opaque composition casts a rectangle: its blur is the product of two 1-D blurs. */
void opaque_shadow(const RasterView& c, OwnedRaster& out, std::size_t dx, std::size_t dy) {
  const std::size_t W = out.width, H = out.height, w = c.width, h = c.height;
  const double sigma = kShadowBlur / 2;
  const auto fx = blurred_run(W, dx, w, sigma);
  const auto fy = blurred_run(H, dy, h, sigma);
  const std::size_t m = kShadowMargin;
  for (std::size_t y = 0; y < H; ++y) {
    const bool inside = y >= m && y < m + h;
    // Both factors run from 0 to 1, so deep inside the rectangle the alpha reaches 255 *
    // kShadowAlpha.
    const double k = fy[y] * 255.0 * kShadowAlpha;
    std::uint8_t* row = out.rgba.data() + y * W * 4;
    if (k > 0) {
      for (std::size_t x = 0; x < W; ++x) {
        // Skips the columns the composition covers. With no pixels to copy they stay transparent,
        // under the place where the PDF draws the photo.
        if (inside && x == m) x = m + w;
        if (x >= W) break;
        row[x * 4 + 3] = to_byte(fx[x] * k);
      }
    }
    if (inside && c.rgba) std::memcpy(row + m * 4, c.rgba + (y - m) * w * 4, w * 4);
  }
}

/** Any composition: its alpha blurred, then the composition drawn over the shadow. */
void blurred_shadow(const RasterView& c, OwnedRaster& out, std::size_t dx, std::size_t dy) {
  const std::size_t W = out.width, H = out.height, w = c.width, h = c.height;
  std::vector<float> a(W * H, 0.0f), b(W * H);
  // The plane holds alpha as 0 to 255, so the final step needs only the factor kShadowAlpha.
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) a[(y + dy) * W + dx + x] = c.rgba[(y * w + x) * 4 + 3];
  const auto windows = box_windows(kShadowBlur / 2);
  // Each pass writes to `b` and swaps, so `a` holds the newest result for the next pass.
  for (auto [before, after] : windows) {
    box_rows(a.data(), b.data(), W, H, before, after);
    std::swap(a, b);
  }
  for (auto [before, after] : windows) {
    box_columns(a.data(), b.data(), W, H, before, after);
    std::swap(a, b);
  }
  for (std::size_t i = 0; i < W * H; ++i) out.rgba[i * 4 + 3] = to_byte(a[i] * kShadowAlpha);
  const std::size_t m = kShadowMargin;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* s = c.rgba + y * w * 4;
    std::uint8_t* d = out.rgba.data() + ((y + m) * W + m) * 4;
    for (std::size_t x = 0; x < w; ++x, s += 4, d += 4) {
      const unsigned alpha = s[3];
      if (alpha == 255) {
        std::memcpy(d, s, 4);
      } else if (alpha != 0) {
        // Source-over onto the black shadow.
        const double fa = alpha / 255.0;
        const double out_a = fa + (d[3] / 255.0) * (1 - fa);
        // Black adds nothing to the colour, so the source is only scaled by its share of the
        // result; `fa` is above 0 here, so the division holds. Alpha 128 over shadow alpha 64
        // gives out_a 0.627 and k 0.80: a colour of 200 becomes 160, and the alpha 160.
        const double k = fa / out_a;
        for (int i = 0; i < 3; ++i) d[i] = to_byte(s[i] * k);
        d[3] = to_byte(out_a * 255);
      }
    }
  }
}

}  // namespace

// The box width whose triple blur approximates a Gaussian of this sigma, rounded to a whole pixel:
// sigma 10 gives 19, sigma 4 gives 8.
int box_blur_size(double sigma) { return static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)); }

namespace {

Result<OwnedRaster> shadow_canvas(std::uint32_t width, std::uint32_t height) {
  // The bare size is checked first, which bounds both sides before the margins are added in 32
  // bits.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxRasterPixels)
    return fail(FailureCode::shadow_failed, "shadow: invalid image size");
  OwnedRaster out;
  out.width = width + 2 * kShadowMargin;
  out.height = height + 2 * kShadowMargin;
  if (std::uint64_t{out.width} * out.height > kMaxRasterPixels)
    return fail(FailureCode::shadow_failed, "shadow: the canvas would be too large");
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  return out;
}

// Moves the shadow up for the top edge and down otherwise; the horizontal shift is the same for
// both.
std::size_t shadow_dy(StripEdge edge) {
  return edge == StripEdge::top ? kShadowMargin - kShadowOffset : kShadowMargin + kShadowOffset;
}

}  // namespace

Result<OwnedRaster> opaque_shadow_only(std::uint32_t width, std::uint32_t height, StripEdge edge) {
  auto out = shadow_canvas(width, height);
  // The view has no pixels and only carries the size; opaque_shadow skips its copy on the null
  // pointer.
  if (out) opaque_shadow(RasterView{nullptr, width, height, 0}, *out, kShadowMargin + kShadowOffset, shadow_dy(edge));
  return out;
}

Result<OwnedRaster> shadow_raster(const RasterView& composition, StripEdge edge) {
  // Must come before raster_opaque and the blur, which read pixels on the strength of these sizes.
  if (!raster_valid(composition)) return fail(FailureCode::shadow_failed, "shadow: invalid image size");
  auto out = shadow_canvas(composition.width, composition.height);
  if (!out) return out;
  const std::size_t dx = kShadowMargin + kShadowOffset;
  const std::size_t dy = shadow_dy(edge);
  if (raster_opaque(composition))
    opaque_shadow(composition, *out, dx, dy);
  else
    blurred_shadow(composition, *out, dx, dy);
  return out;
}

}  // namespace rtv::media

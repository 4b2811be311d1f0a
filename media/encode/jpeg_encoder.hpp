// JPEG files from canvas pixels by libjpeg-turbo. Transparent pixels are
// flattened onto black, as the canvas's own JPEG encoder does with its
// premultiplied pixels.
#pragma once

#include "byte_sink.hpp"
#include "raster.hpp"
#include "shared_values.hpp"

namespace rtv::media {

/** The quality of every JPG output (the page's 0-1 scale is this / 100). */
inline constexpr int kJpegQuality{shared::jpeg::kQuality};

/** Fails with image_failed, or with the sink's failure. */
Result<void> encode_jpeg(const RasterView& image, ByteSink& out, int quality = kJpegQuality);

}  // namespace rtv::media

// PNG files from canvas pixels: RGB when every pixel is opaque, RGBA
// otherwise, 8 bits per channel; rows filtered adaptively and compressed by
// zlib into one IDAT stream, written out as it is compressed.
#pragma once

#include "byte_sink.hpp"
#include "flate.hpp"
#include "raster.hpp"

namespace rtv::media {

struct PngOptions {
  RowFilter filter = RowFilter::adaptive;
};

/** Fails with image_failed on a bad raster, or with the sink's failure. */
Result<void> encode_png(const RasterView& image, ByteSink& out, const PngOptions& options = {});

}  // namespace rtv::media

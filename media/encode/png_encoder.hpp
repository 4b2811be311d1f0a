// PNG files from canvas pixels: RGB when every pixel is opaque, RGBA
// otherwise, 8 bits per channel; rows Paeth-filtered and compressed by
// libdeflate into one IDAT chunk.
#pragma once

#include "byte_sink.hpp"
#include "flate.hpp"
#include "raster.hpp"

namespace rtv::media {

struct PngOptions {
  int level = kDefaultDeflateLevel;
  RowFilter filter = RowFilter::paeth;
};

/** Throws EncodeError with "No se pudo generar el archivo de imagen." on a bad raster. */
void encode_png(const RasterView& image, ByteSink& out, const PngOptions& options = {});

}  // namespace rtv::media

// JPEG files from canvas pixels by libjpeg-turbo. Transparent pixels are
// flattened onto black, as the canvas's own JPEG encoder does with its
// premultiplied pixels.
#pragma once

#include "byte_sink.hpp"
#include "raster.hpp"

namespace rtv::media {

/** The quality of every JPG output (0.92 on the page's 0-1 scale). */
inline constexpr int kJpegQuality = 92;

/** Throws EncodeError with "No se pudo generar el archivo de imagen.". */
void encode_jpeg(const RasterView& image, ByteSink& out, int quality = kJpegQuality);

}  // namespace rtv::media

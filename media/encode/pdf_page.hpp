// The one-page A4 PDF: the shadowed composition centred in its box, and the
// strip above it as header when one is given. Both images are embedded
// losslessly (Flate with PNG predictors) with their alpha as a soft mask.
#pragma once

#include <optional>

#include "byte_sink.hpp"
#include "pdf_layout.hpp"
#include "raster.hpp"
#include "shadow.hpp"

namespace rtv::media {

/** Writes the page holding `shadowed` (already cast by shadow_raster); gives where the images lie. */
PdfPlacement write_pdf_page(const RasterView& shadowed, const std::optional<RasterView>& strip, ByteSink& out);

/** Casts the composition's shadow and writes the page. */
PdfPlacement encode_pdf_page(const RasterView& composition, StripEdge edge, const std::optional<RasterView>& strip,
                             ByteSink& out);

}  // namespace rtv::media

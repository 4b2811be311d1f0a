#pragma once
// A page's user unit (/UserUnit in its page dictionary): the size of one unit
// of its user space, in 1/72 inch. The page loader's raster size counts it,
// as pdf.js does; poppler's public APIs do not give it, so it is read here
// through poppler's core.
#include <span>
#include <vector>

namespace rtv::media {

// One value per page of an already opened, unlocked document's bytes: the
// page's user unit, or 1 where it is absent, not a number or not positive.
// Empty when poppler's core cannot read the document.
std::vector<double> pdf_user_units(std::span<const char> bytes);

}  // namespace rtv::media

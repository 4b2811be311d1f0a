/*
 * Parses the document a second time, with poppler's core, to read UserUnit from the page
 * dictionaries. Entries start at 1.0 and only a finite, positive number replaces one, so a page
 * that cannot be read keeps its slot and later pages stay aligned with their numbers.
 */
#include "pdf_user_unit.hpp"

#include <Catalog.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>

#include <cmath>

namespace rtv::media {

std::vector<double> pdf_user_units(std::span<const char> bytes) {
  // The stream only points at the bytes; the document does not outlive them.
  PDFDoc doc(new MemStream(bytes.data(), 0, Goffset(bytes.size()), Object(objNull)));
  if (!doc.isOk() || !doc.getCatalog() || !doc.getXRef()) return {};
  const int pages = doc.getNumPages();
  std::vector<double> units(pages > 0 ? std::size_t(pages) : 0, 1.0);
  for (int i = 1; i <= pages; ++i) {
    const Ref* ref = doc.getCatalog()->getPageRef(i);
    if (!ref) continue;
    Object page = doc.getXRef()->fetch(*ref);
    if (!page.isDict()) continue;
    Object unit = page.dictLookup("UserUnit");
    if (!unit.isNum()) continue;
    const double u = unit.getNum();
    if (std::isfinite(u) && u > 0) units[std::size_t(i - 1)] = u;
  }
  return units;
}

}  // namespace rtv::media

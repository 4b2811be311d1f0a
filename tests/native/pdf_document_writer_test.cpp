// The multi-page PDF: pages placed as the one-page PDF places them (read back
// by poppler to 0.01 pt), pages of PDF sources kept as text and vectors
// (pdftotext finds their words), one copy of the strip for every page, and a
// damaged source page written as its raster.
#include <gtest/gtest.h>
#include <poppler.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decode/pdf_document.hpp"
#include "must.hpp"
#include "pdf_document_writer.hpp"

using namespace rtv::media;
using rtv::testing::failure_code;
using rtv::testing::must;

namespace {

// Builds a small PDF by hand, one page per content stream. Objects 1 to 3 are the catalog, the
// page tree and the font; each page then takes two numbers, so the first page is object 4 with
// content 5 and the second is 6 with 7. The page tree stays an empty string until the loop has
// gathered the page numbers it must list.
std::string source_pdf(const std::vector<std::string>& contents, const std::string& media = "0 0 300 200") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const int page_id = int(objects.size()) + 1, content_id = page_id + 1;
    kids += std::to_string(page_id) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + media +
                      "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(content_id) + " 0 R >>");
    objects.push_back(contents[i]);
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, since the cross-reference table must give the byte
    // where "N 0 obj" starts.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter, a space and the newline. The buffer also has to hold the closing NUL.
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string stream(const std::string& data, const std::string& extra = "") {
  // /Length counts the data alone, not the newline put before endstream. The extra entries land
  // inside the dictionary right after the number, so they must begin with a space.
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

// The words start 20 points from the left of a 300 point page. crop_fit(1440, 1080) cuts 33.33 of
// the raster's 600 pixels from that side, which is 16.67 points, so the phrase is not cut where
// the pdftotext checks look for it. The filled rectangle adds a vector shape beside the text.
const std::string kTextPage = stream("BT /F1 24 Tf 20 120 Td (Informe zanahoria) Tj ET 0 0 1 rg 200 20 60 40 re f");
// A Flate stream cut short: poppler draws nothing of it and complains.
const std::string kDamagedPage = stream("x\x9c\x73\x0a\x51\x08\x00garbage", " /Filter /FlateDecode");

// Callers pass temporaries, so the returned source is used after these bytes are gone. Bytes that
// do not open as a PDF give null, which the tests check before going on.
std::shared_ptr<const VectorSource> open_source(const std::string& pdf) {
  return VectorSource::open({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
}

struct Raster {
  std::uint32_t width, height;
  std::vector<std::uint8_t> rgba;
  // The view borrows the pixels: the Raster must outlive it and its vector must not be resized
  // meanwhile. The real byte count goes along, so a buffer too short for its dimensions can be
  // told, as with the bad strip in FailuresCarryTheirMessage.
  RasterView view() const { return {rgba.data(), width, height, rgba.size()}; }
};

Raster filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Raster r{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::size_t i = 0; i < r.rgba.size(); i += 4) std::copy(px.begin(), px.end(), r.rgba.begin() + i);
  return r;
}

/** A composition-sized layer raster, transparent but for one red square (a stamp's stand-in). */
Raster layers_with_square(std::uint32_t w, std::uint32_t h) {
  // The square covers columns 10 to 69 and rows 10 to 39, so 60 by 30 pixels. The placement checks
  // expect an image of just that box, at (74 + 10) * s from the image's corner, so new bounds here
  // need new numbers there.
  Raster r = filled(w, h, {0, 0, 0, 0});
  for (std::uint32_t y = 10; y < 40; ++y)
    for (std::uint32_t x = 10; x < 70; ++x) {
      std::uint8_t* p = r.rgba.data() + (std::size_t(y) * w + x) * 4;
      p[0] = 255, p[3] = 255;
    }
  return r;
}

/** The crop fit of a 600 × 400 page raster into a w × h band: drawImage's arguments. */
PhotoDraw crop_fit(double w, double h) {
  // Starts from the whole raster and then trims the axis that is too long, equally on both sides.
  // For 1440 × 1080 the raster is the wider one: sw = 400 * 1440 / 1080 = 533.33 and sx = 33.33.
  // For 1920 × 1080 it is the taller one: sh = 600 * 1080 / 1920 = 337.5 and sy = 31.25. Equal
  // proportions take the second branch and trim nothing.
  PhotoDraw p{600, 400, 0, 0, 600, 400, 0, 0, w, h};
  if (600.0 / 400 > w / h) {
    p.sw = 400 * w / h;
    p.sx = (600 - p.sw) / 2;
  } else {
    p.sh = 600 * h / w;
    p.sy = (400 - p.sh) / 2;
  }
  return p;
}

// A PDF on disk for as long as the object lives, so that command line tools can read it.
struct Output {
  std::string path;
  explicit Output(const std::vector<std::uint8_t>& bytes) {
    // The object's address makes the name, so two outputs alive at once, such as a document and
    // the single page it is compared with, do not share a file.
    path = ::testing::TempDir() + "/pdfdoc-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pdf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // tool can open the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ~Output() { std::remove(path.c_str()); }
  // Runs a tool on the file and returns what it prints. The default tail " -" sends pdftotext's
  // result to standard output; tools that print there by themselves get an empty tail. Error
  // output is dropped and the exit status is not looked at, so a tool that fails shows up as
  // missing text in the caller's checks.
  std::string run(const std::string& tool, const std::string& tail = " -") const {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen((tool + " '" + path + "'" + tail + " 2>/dev/null").c_str(), "r"), pclose);
    char buf[4096];
    for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p.get())) > 0;) text.append(buf, n);
    return text;
  }
};

struct Area {
  double x, y, width, height;
};

/**
 * Every XObject drawn on each page as its unit square under the page's
 * transformation, in points from the top-left: read from the page content
 * streams themselves, since poppler's image mapping rounds to whole points.
 */
std::vector<std::vector<Area>> image_areas(const std::vector<std::uint8_t>& pdf) {
  const std::string file(pdf.begin(), pdf.end());
  std::vector<std::vector<Area>> pages;
  // The search also hits the tail of each "endstream", which the next line skips. Pages are
  // returned in the order of their content streams in the file, and the tests index them as page
  // numbers.
  for (std::size_t at = file.find("stream\n"); at != std::string::npos; at = file.find("stream\n", at + 1)) {
    if (at >= 3 && file.compare(at - 3, 3, "end") == 0) continue;
    const std::size_t begin = at + 7, stop = file.find("endstream", begin);
    if (stop == std::string::npos) break;
    // The buffer bounds what can be recognised: a stream that inflates to more than 1 MiB makes
    // uncompress fail and is then looked at as raw bytes. That is fine for large pixel data, which
    // is no page content, but a page's own content has to fit.
    std::vector<unsigned char> text(1 << 20);
    uLongf size = text.size();
    std::string content;
    if (uncompress(text.data(), &size, reinterpret_cast<const Bytef*>(file.data() + begin), stop - begin) == Z_OK)
      content.assign(text.begin(), text.begin() + size);
    else
      content.assign(file, begin, stop - begin);
    // A page's own content: cairo's starts by flipping the page, the raster writer's draws images only.
    const bool cairo_page = content.rfind("1 0 0 -1 0 841.89 cm", 0) == 0;
    // Streams that fit neither pattern, such as fonts and pixel data, add no entry, so the
    // result's size can be compared with the number of pages. Text keeps a stream from counting as
    // a raster page.
    const bool raster_page = content.rfind("q ", 0) == 0 && content.find(" Do Q") != std::string::npos &&
                             content.find("BT") == std::string::npos;
    if (!cairo_page && !raster_page) continue;
    std::array<double, 6> ctm{1, 0, 0, 1, 0, 0};
    std::vector<std::array<double, 6>> saved;
    std::vector<double> operands;
    std::vector<Area> areas;
    std::istringstream in(content);
    for (std::string token; in >> token;) {
      char* end = nullptr;
      const double v = std::strtod(token.c_str(), &end);
      // Only a token that strtod reads to its end is a number; anything else is an operator or a
      // name.
      if (end && *end == '\0' && !token.empty()) {
        operands.push_back(v);
        continue;
      }
      if (token == "q") saved.push_back(ctm);
      // Restores the matrix saved by the matching q. Without this, one image's scaling would carry
      // over to the next.
      if (token == "Q" && !saved.empty()) ctm = saved.back(), saved.pop_back();
      if (token == "cm" && operands.size() >= 6) {
        const double* m = &operands[operands.size() - 6];
        // The new matrix is applied before the current one, as PDF's cm asks. With a current scale
        // of 2 and offset of 10, a cm of scale 3 and offset 1 gives scale 6 and offset 1 * 2 + 10
        // = 12. The right side is built completely before the assignment, so all six sums read the
        // old matrix.
        ctm = {m[0] * ctm[0] + m[1] * ctm[2], m[0] * ctm[1] + m[1] * ctm[3], m[2] * ctm[0] + m[3] * ctm[2],
               m[2] * ctm[1] + m[3] * ctm[3], m[4] * ctm[0] + m[5] * ctm[2] + ctm[4], m[4] * ctm[1] + m[5] * ctm[3] + ctm[5]};
      }
      if (token == "Do") {
        // Takes two opposite corners of the unit square, which is enough for matrices that scale,
        // flip and move but do not rotate. Minimum and maximum make a flipped axis give the same
        // area. With corners at y 721.89 and 821.89, the area starts 841.89 - 821.89 = 20 points
        // from the top and is 100 high.
        const double xs[2] = {ctm[4], ctm[0] + ctm[4]}, ys[2] = {ctm[5], ctm[3] + ctm[5]};
        const double x0 = std::min(xs[0], xs[1]), y0 = std::min(ys[0], ys[1]);
        const double top = std::max(ys[0], ys[1]);
        areas.push_back({x0, 841.89 - top, std::abs(ctm[0]), top - y0});
      }
      // An operator uses up its operands, while a name is itself an operand of the operator that
      // follows it.
      if (token[0] != '/') operands.clear();
    }
    pages.push_back(areas);
  }
  return pages;
}

// The tolerance holds for each of the four values separately. Expected numbers are written to two
// decimals, so their own rounding of up to 0.005 takes half of it.
bool has_area(const std::vector<Area>& areas, Area want) {
  for (const Area& a : areas)
    if (std::abs(a.x - want.x) < 0.01 && std::abs(a.y - want.y) < 0.01 && std::abs(a.width - want.width) < 0.01 &&
        std::abs(a.height - want.height) < 0.01)
      return true;
  return false;
}

std::string dump(const std::vector<Area>& areas) {
  std::string s;
  for (const Area& a : areas)
    s += "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.width) + ", " +
         std::to_string(a.height) + ") ";
  return s;
}

// ---- placement: the shadowed composition exactly where the one-page PDF puts it ----

struct PlacementCase {
  const char* name;
  // The composition's size in pixels, without the shadow. The areas below are in points, and the
  // image's area includes the shadow's margin of 74 pixels on each side.
  std::uint32_t width, height;
  std::uint32_t strip_width, strip_height;  // 0: no header
  Area image;
  Area header;
};

class PdfDocumentPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Writes the same composition as a raster page, as a vector page with its raster and as a vector
// page with only its size, then twice more through the raster writer. All five must have the
// image, and the header if there is one, in the same place, so a page's look does not depend on
// the path it took.
TEST_P(PdfDocumentPlacement, RasterAndVectorPagesLieWhereTheOnePageWriterPutsThem) {
  const PlacementCase& t = GetParam();
  const Raster comp = filled(t.width, t.height, {200, 200, 200, 255});
  const Raster layers = layers_with_square(t.width, t.height);
  // Cases without a header still hand over a 100 × 20 strip, with the header flag off, so the flag
  // alone must keep it off the page.
  const Raster strip = filled(t.strip_width ? t.strip_width : 100, t.strip_width ? t.strip_height : 20, {0, 90, 0, 255});
  const auto source = open_source(source_pdf({kTextPage}));
  ASSERT_TRUE(source);

  VectorSink sink;
  auto writer = must(PdfDocumentWriter::open(sink, strip.view(), t.strip_width > 0));
  PdfPageItem raster_item{comp.view(), StripEdge::bottom, std::nullopt};
  const PageOutcome raster_page = must(writer.add_page(raster_item));
  PdfPageItem vector_item{comp.view(), StripEdge::bottom,
                          VectorPhoto{source, 1, crop_fit(t.width, t.height), std::nullopt, layers.view()}};
  const PageOutcome vector_page = must(writer.add_page(vector_item));
  // The page's composition is opaque, so its size is enough for the shadow.
  PdfPageItem size_only{RasterView{}, StripEdge::bottom,
                        VectorPhoto{source, 1, crop_fit(t.width, t.height), std::nullopt, RasterView{}},
                        PixelSize{t.width, t.height}};
  const PageOutcome size_only_page = must(writer.add_page(size_only));
  must(writer.finish());
  EXPECT_FALSE(raster_page.vector);
  EXPECT_TRUE(vector_page.vector);
  EXPECT_TRUE(size_only_page.vector && size_only_page.written);

  // A document without PDF pages goes through the raster writer: the same places.
  VectorSink raster_sink;
  // The last argument rules out vector pages. The vector item is then written from its
  // composition, which is why it needs one here.
  auto raster_writer = must(PdfDocumentWriter::open(raster_sink, strip.view(), t.strip_width > 0, false));
  must(raster_writer.add_page(raster_item));
  must(raster_writer.add_page(vector_item));
  must(raster_writer.finish());
  EXPECT_EQ(raster_writer.pages(), 2);

  auto pages = image_areas(sink.data);
  ASSERT_EQ(pages.size(), 3u);
  const auto raster_pages = image_areas(raster_sink.data);
  ASSERT_EQ(raster_pages.size(), 2u);
  // Appended at the end, so pages[1] is still the vector page for the check after the loop.
  pages.insert(pages.end(), raster_pages.begin(), raster_pages.end());
  for (const auto& areas : pages) {
    EXPECT_TRUE(has_area(areas, t.image)) << dump(areas);
    if (t.strip_width) EXPECT_TRUE(has_area(areas, t.header)) << dump(areas);
  }
  // The stamp's stand-in over the vector page: at its own pixels' place on the composition.
  const double s = t.image.width / (t.width + 148.0);
  // For the 1440 × 1080 case s = 555.28 / 1588 = 0.3497, so the square lies at 20 + 84 * s = 49.37
  // and 206.25 + 84 * s = 235.62, and measures 20.98 by 10.49 points.
  EXPECT_TRUE(has_area(pages[1], {t.image.x + (74 + 10) * s, t.image.y + (74 + 10) * s, 60 * s, 30 * s}))
      << dump(pages[1]);
}

// The numbers follow from a 595.28 × 841.89 point page with margins of 20. A 1440 × 1080
// composition is 1588 × 1228 with its shadow, so at 555.28 wide it is 429.40 high and centred at
// 206.25. A header is at most 120 high: a 1000 × 300 strip becomes 400 × 120, centred at x 97.64.
// The image is then centred in what is left 18 points below the header: (158 + 821.89 - 429.40) /
// 2 = 275.25.
INSTANTIATE_TEST_SUITE_P(
    Formats, PdfDocumentPlacement,
    ::testing::Values(PlacementCase{"four_three", 1440, 1080, 0, 0, {20, 206.25, 555.28, 429.40}, {}},
                      PlacementCase{"vertical", 1080, 1920, 0, 0, {59.55, 20, 476.17, 801.89}, {}},
                      PlacementCase{"horizontal", 1920, 1080, 0, 0, {20, 256.08, 555.28, 329.73}, {}},
                      PlacementCase{"header_wide_strip", 1440, 1080, 2000, 300, {20, 256.89, 555.28, 429.40},
                                    {20, 20, 555.28, 83.29}},
                      PlacementCase{"header_capped_strip", 1440, 1080, 1000, 300, {20, 275.25, 555.28, 429.40},
                                    {97.64, 20, 400, 120}}),
    [](const auto& info) { return info.param.name; });

// ---- vectors: the page's words stay text; a damaged page goes out as its raster ----

TEST(PdfDocumentWriter, SourcePageStaysTextAndADamagedPageFallsBackAlone) {
  const Raster comp = filled(1440, 1080, {230, 230, 230, 255});
  const Raster layers = layers_with_square(1440, 1080);
  const Raster strip = filled(1440, 180, {0, 90, 0, 255});
  const auto source = open_source(source_pdf({kTextPage, kDamagedPage}));
  ASSERT_TRUE(source);
  // The strip covers the composition's last 180 rows, 900 to 1079. Its size equals the strip
  // raster's, so it is drawn without scaling.
  const StripDraw strip_draw{0, 900, 1440, 180, false};

  VectorSink sink;
  auto writer = must(PdfDocumentWriter::open(sink, strip.view(), true));
  std::vector<bool> kept;
  // The damaged page sits between two good ones, so the third page shows that a fallback does not
  // switch the rest of the document to rasters.
  for (int page : {1, 2, 1}) {
    PdfPageItem item{comp.view(), StripEdge::bottom,
                     VectorPhoto{source, page, crop_fit(1440, 1080), strip_draw, layers.view()}};
    kept.push_back(must(writer.add_page(item)).vector);
  }
  must(writer.finish());
  EXPECT_EQ(kept, (std::vector<bool>{true, false, true}));

  Output out(sink.data);
  const std::string text = out.run("pdftotext");
  EXPECT_NE(text.find("Informe zanahoria"), std::string::npos) << text;
  // Twice: pages one and three; the damaged page carries no text.
  EXPECT_NE(text.find("zanahoria", text.find("zanahoria") + 1), std::string::npos);

  // One strip object serves every header and every vector page's strip layer.
  const std::string list = out.run("pdfimages -list", "");
  // The rows of pdfimages -list tell shared images from copies: each use of an image has its own
  // row, but uses of one object repeat its object number.
  int strip_uses = 0;
  std::string strip_object;
  bool one_object = true;
  std::set<std::string> vector_shadows;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string page, num, type, width, height, color, comp_, bpc, enc, interp, object, id;
    f >> page >> num >> type >> width >> height >> color >> comp_ >> bpc >> enc >> interp >> object >> id;
    // 1588 × 1228 is the composition plus 148 on each axis. Page 2 is left out because it went out
    // as a raster, and only the vector pages are expected to share their shadow.
    if (type == "image" && width == "1588" && height == "1228" && page != "2") vector_shadows.insert(object);
    if (type != "image" || width != "1440" || height != "180") continue;
    ++strip_uses;
    if (strip_object.empty()) strip_object = object;
    one_object = one_object && object == strip_object;
  }
  EXPECT_EQ(strip_uses, 5) << list;  // three headers, two strip layers
  EXPECT_TRUE(one_object) << list;
  // The two vector pages share one shadow image too.
  EXPECT_EQ(vector_shadows.size(), 1u) << list;
}

// The caller may leave out a raster it hopes not to need. If the page then cannot stay vector,
// add_page succeeds with written false and adds nothing, and the same item can be sent again with
// its composition.
TEST(PdfDocumentWriter, AVectorPageSentWithoutItsRasterIsNotWrittenWhenItMustFallBack) {
  const auto source = open_source(source_pdf({kTextPage, kDamagedPage}));
  const Raster comp = filled(1440, 1080, {230, 230, 230, 255});
  VectorSink sink;
  auto writer = must(PdfDocumentWriter::open(sink, std::nullopt, false));
  PdfPageItem item{RasterView{}, StripEdge::bottom, VectorPhoto{source, 2, crop_fit(1440, 1080), std::nullopt, RasterView{}},
                   PixelSize{1440, 1080}};
  const PageOutcome refused = must(writer.add_page(item));
  EXPECT_FALSE(refused.written);
  EXPECT_EQ(writer.pages(), 0);
  item.composition = comp.view();
  const PageOutcome raster = must(writer.add_page(item));
  EXPECT_TRUE(raster.written);
  EXPECT_FALSE(raster.vector);
  EXPECT_EQ(writer.pages(), 1);
  // Nothing comes of a page without a raster or a size.
  EXPECT_EQ(failure_code(writer.add_page({RasterView{}, StripEdge::bottom, std::nullopt})), rtv::FailureCode::shadow_failed);
  // Here the vector photo is still set, but with neither pixels nor a size there is nothing to
  // shape the shadow from. The refusals leave the writer usable: finish still succeeds with the
  // one page written before.
  item.composition = {};
  item.size = {};
  EXPECT_EQ(failure_code(writer.add_page(item)), rtv::FailureCode::shadow_failed);
  must(writer.finish());
  const auto pages = image_areas(sink.data);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(has_area(pages[0], {20, 206.25, 555.28, 429.40})) << dump(pages[0]);
}

// The web process opens documents with the decoder (poppler-cpp) before it
// writes: poppler's problems then reach poppler-cpp's callback, not poppler-glib's log.
TEST(VectorSource, ADamagedPageIsRefusedWhenTheDecoderOpenedPopplerFirst) {
  const std::string pdf = source_pdf({kTextPage, kDamagedPage});
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  auto decoded = PdfDocument::open(bytes);
  ASSERT_TRUE(decoded);
  // Rendering the damaged page makes poppler report its problem while the decoder's callback is in
  // place. The result does not matter, only that this happened before VectorSource opens the same
  // bytes.
  std::vector<std::uint8_t> rgba(decoded->raster_size(2)->rgba_bytes());
  (void)decoded->render_into(2, rgba);
  const auto source = VectorSource::open(bytes);
  ASSERT_TRUE(source);
  // A recorded surface belongs to the caller. The pointer skips its deleter when record_page
  // returns null, as it must for the damaged page.
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> good(source->record_page(1), cairo_surface_destroy);
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> bad(source->record_page(2), cairo_surface_destroy);
  EXPECT_NE(good, nullptr);
  EXPECT_EQ(bad, nullptr);
}

// A vector photo that does not fit its page costs only the vectors: add_page still succeeds and
// writes the composition. The good row comes last, so it also shows that earlier fallbacks leave
// the writer able to keep vectors.
TEST(PdfDocumentWriter, UnopenableSourceAndMismatchedLayersFallBackToTheRaster) {
  const Raster comp = filled(1440, 1080, {230, 230, 230, 255});
  const Raster small_layers = layers_with_square(100, 100);
  const Raster layers = layers_with_square(1440, 1080);
  EXPECT_EQ(open_source("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pa"), nullptr);
  const auto source = open_source(source_pdf({kTextPage}));

  // One fault per row; the last row has none, so the faults alone make the raster pages.
  struct Row {
    const char* name;
    int page;
    // A reference, so the raster has to outlive the rows; both are locals declared above them.
    const Raster& layers;
    bool vector;
  };
  const Row rows[] = {{"layers of another size", 1, small_layers, false},
                      {"a page the source lacks", 7, layers, false},
                      {"neither", 1, layers, true}};
  VectorSink sink;
  auto writer = must(PdfDocumentWriter::open(sink, std::nullopt, false));
  for (const Row& row : rows) {
    PdfPageItem item{comp.view(), StripEdge::top,
                     VectorPhoto{source, row.page, crop_fit(1440, 1080), std::nullopt, row.layers.view()}};
    EXPECT_EQ(must(writer.add_page(item)).vector, row.vector) << row.name;
  }
  must(writer.finish());
  const auto pages = image_areas(sink.data);
  ASSERT_EQ(pages.size(), 3u);
  const Area image{20, 206.25, 555.28, 429.40};
  for (const auto& areas : pages) EXPECT_TRUE(has_area(areas, image)) << dump(areas);
  // The held layers' square, drawn over the vector page where its pixels lie on the composition.
  const double s = image.width / (1440 + 148.0);
  const Area square{image.x + (74 + 10) * s, image.y + (74 + 10) * s, 60 * s, 30 * s};
  EXPECT_TRUE(has_area(pages[2], square)) << dump(pages[2]);
  // The fallback pages show the composition alone, which has no square, so finding one there would
  // mean that the layers were drawn over a raster page.
  EXPECT_FALSE(has_area(pages[0], square) || has_area(pages[1], square));
}

// Accepts 2000 bytes in total and refuses any write that would pass that. A refused write leaves
// the count as it was, so a smaller one after it can still succeed; the writer must therefore
// remember the first failure instead of relying on the last write.
class FailingSink final : public ByteSink {
public:
  rtv::Result<void> write(std::span<const std::uint8_t> b) override {
    if (written_ + b.size() > 2000) return rtv::fail(rtv::FailureCode::save_failed, "disk full");
    written_ += b.size();
    return {};
  }
  std::uint64_t position() const override { return written_; }

private:
  std::uint64_t written_ = 0;
};

TEST(PdfDocumentWriter, FailuresCarryTheirMessage) {
  const Raster comp = filled(640, 480, {10, 20, 30, 255});
  {
    VectorSink sink;
    auto writer = must(PdfDocumentWriter::open(sink, std::nullopt, false));
    const auto finished = writer.finish();
    ASSERT_FALSE(finished) << "a document without pages was finished";
    EXPECT_EQ(rtv::page_message(finished.error()), rtv::shared::messages::kImageFailed);
    EXPECT_EQ(finished.error().code, rtv::FailureCode::image_failed);
  }
  {
    // Cairo's write callback passes the sink's failure on.
    FailingSink sink;
    auto writer = must(PdfDocumentWriter::open(sink, std::nullopt, false));
    const auto added = writer.add_page({comp.view(), StripEdge::bottom, std::nullopt});
    // Cairo decides when to hand over its bytes, so the failure may surface while adding the page
    // or only at the end. Either is accepted, as long as the sink's code and detail come through.
    const auto finished = added ? writer.finish() : rtv::Result<void>(rtv::Error(added.error()));
    ASSERT_FALSE(finished) << "a failed write went unnoticed";
    EXPECT_EQ(rtv::page_message(finished.error()), rtv::shared::messages::kSaveFailed);
    EXPECT_EQ(finished.error().code, rtv::FailureCode::save_failed);
    EXPECT_EQ(finished.error().detail, "disk full");
  }
  {
    // The raster writer too.
    FailingSink sink;
    auto writer = must(PdfDocumentWriter::open(sink, std::nullopt, false, false));
    // Here the failure has to come from add_page itself, without waiting for finish.
    const auto added = writer.add_page({comp.view(), StripEdge::bottom, std::nullopt});
    ASSERT_FALSE(added) << "a failed write went unnoticed";
    EXPECT_EQ(added.error().code, rtv::FailureCode::save_failed);
    EXPECT_EQ(added.error().detail, "disk full");
  }
  // A 10 × 10 strip needs 400 bytes and has 12. Both kinds of writer must refuse it on opening,
  // before any page would read past its end.
  const Raster bad_strip{10, 10, std::vector<std::uint8_t>(12)};
  VectorSink sink;
  for (bool vector_pages : {true, false})
    EXPECT_EQ(failure_code(PdfDocumentWriter::open(sink, bad_strip.view(), true, vector_pages)), rtv::FailureCode::strip_failed);
}

// ---- light photo pages: a JPEG photo under a lossless strip and layers ----

/** One page of the PDF at `dpi`, as RGB rows (pdftoppm's PPM). */
struct Rendered {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  int at(int x, int y, int c) const { return rgb[(std::size_t(y) * width + x) * 3 + c]; }
};

// Equal first and last page numbers select one page, and without an output name pdftoppm writes
// the image to standard output. Anything but a binary PPM with one byte per channel gives an empty
// result of width 0, which callers check first.
Rendered render_page(const Output& out, int page, int dpi) {
  const std::string ppm =
      out.run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page), "");
  Rendered r;
  std::istringstream in(ppm);
  std::string magic;
  int max = 0;
  in >> magic >> r.width >> r.height >> max;
  // Takes the single whitespace byte that ends the header. Skipping whitespace in general would
  // also eat pixel bytes that happen to look like it.
  in.get();
  if (magic != "P6" || max != 255) return {};
  r.rgb.resize(std::size_t(r.width) * r.height * 3);
  in.read(reinterpret_cast<char*>(r.rgb.data()), std::streamsize(r.rgb.size()));
  return r;
}

TEST(PdfDocumentWriter, ALightPageIsAJpegPhotoUnderTheLosslessStripAndLayers) {
  constexpr std::uint32_t W = 1440, H = 1080, kStripY = 900, kStripH = 180;
  // A photo with detail (JPEG loses some of it) and a strip of sharp 8-pixel blocks.
  Raster photo = filled(W, H, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = photo.rgba.data() + (std::size_t(y) * W + x) * 4;
      p[0] = std::uint8_t(x * 255 / W), p[1] = std::uint8_t(y * 255 / H), p[2] = std::uint8_t((x * 7 + y * 13) % 256);
    }
  Raster strip = filled(W, kStripH, {0, 90, 0, 255});
  for (std::uint32_t y = 0; y < kStripH; ++y)
    for (std::uint32_t x = 0; x < W; ++x)
      if ((x / 8 + y / 8) % 2) std::copy_n(std::array<std::uint8_t, 3>{255, 200, std::uint8_t(x)}.begin(), 3, strip.rgba.data() + (std::size_t(y) * W + x) * 4);
  const Raster layers = layers_with_square(W, H);
  // The whole composition, as the compositor would draw it: photo, strip, layers.
  Raster whole = photo;
  // The strip is as wide as the composition, so its rows are contiguous there and one copy
  // starting at row 900 places them all.
  std::copy(strip.rgba.begin(), strip.rgba.end(), whole.rgba.begin() + std::size_t(kStripY) * W * 4);
  // The layers are either fully opaque or fully transparent, so replacing pixels gives the same
  // result as blending.
  for (std::size_t i = 0; i < whole.rgba.size(); i += 4)
    if (layers.rgba[i + 3] == 255) std::copy_n(layers.rgba.begin() + i, 4, whole.rgba.begin() + i);

  VectorSink sink;
  auto writer = must(PdfDocumentWriter::open(sink, strip.view(), true));
  const PageOutcome lossless = must(writer.add_page({whole.view(), StripEdge::bottom, std::nullopt}));
  PdfPageItem light{photo.view(), StripEdge::bottom, std::nullopt, {}};
  // The JPEG holds the photo alone. The strip and the layers go separately, so that their sharp
  // edges are drawn losslessly over it.
  light.light = LightPhoto{must(encode_light_photo(photo.view())), StripDraw{0, kStripY, W, kStripH, false}, layers.view()};
  const PageOutcome light_page = must(writer.add_page(light));
  must(writer.add_page(light));
  must(writer.finish());
  EXPECT_TRUE(light_page.written);
  EXPECT_FALSE(light_page.vector);

  // Both pages lie where the one-page PDF puts them.
  const auto pages = image_areas(sink.data);
  ASSERT_EQ(pages.size(), 3u);
  // The lossless page's own placement is the reference for all three. The header may be
  // dereferenced because the document was opened with one.
  const PdfRect image = lossless.placement.image, header = *lossless.placement.header;
  for (const auto& areas : pages) {
    EXPECT_TRUE(has_area(areas, {image.x, image.y, image.width, image.height})) << dump(areas);
    EXPECT_TRUE(has_area(areas, {header.x, header.y, header.width, header.height})) << dump(areas);
  }
  const double s = image.width / (W + 148.0);
  // The strip inside the photo lies 74 + 900 = 974 composition pixels below the top of the
  // shadowed image. It is narrower than the header, 1440 * s = 503.53 points against 555.28, so
  // the two cannot be mistaken for each other.
  EXPECT_TRUE(has_area(pages[1], {image.x + 74 * s, image.y + (74 + kStripY) * s, W * s, kStripH * s})) << dump(pages[1]);

  Output out(sink.data);
  const std::string list = out.run("pdfimages -list", "");
  int jpegs = 0, strip_uses = 0;
  std::set<std::string> strip_objects;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string page, num, type, width, height, color, comp_, bpc, enc, interp, object, id;
    f >> page >> num >> type >> width >> height >> color >> comp_ >> bpc >> enc >> interp >> object >> id;
    if (type != "image") continue;
    if (enc == "jpeg") {
      ++jpegs;
      EXPECT_EQ(width + "x" + height, "1440x1080") << list;
      EXPECT_NE(page, "1") << list;
    }
    // Matches the strip by its pixel size, which neither the photo nor the shadow has, and gathers
    // the object numbers to show that all uses share one copy.
    if (width == "1440" && height == "180") {
      ++strip_uses;
      strip_objects.insert(object);
      EXPECT_NE(enc, "jpeg") << list;
    }
  }
  EXPECT_EQ(jpegs, 2) << list;
  EXPECT_EQ(strip_uses, 5) << list;  // three headers, two strip layers
  EXPECT_EQ(strip_objects.size(), 1u) << list;
  // The light pages are a fraction of the lossless one.
  EXPECT_LT(sink.data.size(), std::size_t(W) * H * 3);

  // The strip in the light page is the strip's own pixels, unchanged.
  const std::string prefix = out.path + "-img";
  ASSERT_EQ(std::system(("pdfimages -f 2 -l 2 '" + out.path + "' '" + prefix + "'").c_str()), 0);
  bool strip_found = false;
  // pdfimages numbers its files from -000. Numbers without a colour file fail to open and are
  // passed over, so 8 only has to be large enough for the page's images.
  for (int i = 0; i < 8; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "-%03d.ppm", i);
    const std::string file = prefix + name;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (in >> magic >> w >> h >> max && magic == "P6" && w == int(W) && h == int(kStripH)) {
      in.get();
      std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
      in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
      // Compares three bytes per pixel from the file with the first three of four in the strip,
      // leaving out alpha. One differing pixel is enough to fail.
      bool same = true;
      for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
        same = same && std::equal(rgb.begin() + p * 3, rgb.begin() + p * 3 + 3, strip.rgba.begin() + p * 4);
      EXPECT_TRUE(same);
      strip_found = true;
    }
    // Grey and one-bit images, such as masks, are saved under the other two extensions, so each
    // number is removed under all three.
    for (const char* ext : {".ppm", ".pgm", ".pbm"})
      std::remove((file.substr(0, file.size() - 4) + ext).c_str());
  }
  EXPECT_TRUE(strip_found);

  // Rendered, the light page stays close to the lossless one: on average within 1.5 %.
  const Rendered a = render_page(out, 1, 100), b = render_page(out, 2, 100);
  // Stops on a failed render, which would otherwise lead to a division by zero below. Equal sizes
  // make the two pixel vectors equally long. The limit of 0.015 allows a mean difference of about
  // 3.8 of 255 levels per channel.
  ASSERT_GT(a.width, 0);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  double total = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) total += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  EXPECT_LT(total / a.rgb.size() / 255, 0.015);
}

// Goes through one fault at a time on the same item: no JPEG, then layers of 10 × 10 over a 64 ×
// 48 photo. Layers left empty are allowed, and the page that follows the two refusals is written
// normally.
TEST(PdfDocumentWriter, ALightPageNeedsItsJpegAndALayeredDocument) {
  const Raster photo = filled(64, 48, {90, 120, 150, 255});
  PdfPageItem item{photo.view(), StripEdge::bottom, std::nullopt, {}};
  item.light = LightPhoto{nullptr, std::nullopt, RasterView{}};
  VectorSink sink;
  auto layered = must(PdfDocumentWriter::open(sink, std::nullopt, false));
  EXPECT_EQ(failure_code(layered.add_page(item)), rtv::FailureCode::image_failed);
  item.light->jpeg = must(encode_light_photo(photo.view()));
  const Raster small_layers = filled(10, 10, {0, 0, 0, 0});
  item.light->layers = small_layers.view();
  EXPECT_EQ(failure_code(layered.add_page(item)), rtv::FailureCode::image_failed);
  item.light->layers = {};
  EXPECT_TRUE(must(layered.add_page(item)).written);
  // The raster writer would write the photo layer alone, without its strip.
  VectorSink raster_sink;
  auto raster = must(PdfDocumentWriter::open(raster_sink, std::nullopt, false, false));
  EXPECT_EQ(failure_code(raster.add_page(item)), rtv::FailureCode::image_failed);
}

}  // namespace

// Raster pages compressed ahead on their own threads, then written in order,
// make the same bytes as pages written one by one.
TEST(PdfDocumentWriter, PagesPreparedOnThreadsWriteTheSameDocument) {
  const Raster strip = filled(100, 20, {0, 90, 0, 255});
  std::vector<Raster> comps;
  // Each page differs in size and colour, from 60 × 40 to 90 × 55, so pages written in the wrong
  // order would change the bytes.
  for (std::uint32_t i = 0; i < 4; ++i) comps.push_back(filled(60 + 10 * i, 40 + 5 * i, {std::uint8_t(40 * i), 120, 200, 255}));
  const StripEdge edges[] = {StripEdge::bottom, StripEdge::top, StripEdge::bottom, StripEdge::top};

  VectorSink one_by_one;
  auto serial = must(PdfDocumentWriter::open(one_by_one, strip.view(), true, false));
  for (std::size_t i = 0; i < comps.size(); ++i) must(serial.add_page({comps[i].view(), edges[i], std::nullopt}));
  must(serial.finish());

  // Sized before the threads start: each writes only its own element, and the vector never moves
  // while they run.
  std::vector<PreparedRasterPage> prepared(comps.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < comps.size(); ++i)
    threads.emplace_back([&, i] { prepared[i] = must(prepare_raster_page(comps[i].view(), edges[i])); });
  // All threads must be done before the pages are read below. Only the compressing runs in
  // parallel; the writer itself is used from one thread.
  for (auto& t : threads) t.join();
  VectorSink ahead;
  auto parallel = must(PdfDocumentWriter::open(ahead, strip.view(), true, false));
  ASSERT_TRUE(parallel.raster_only());
  for (const auto& page : prepared) EXPECT_TRUE(must(parallel.add_prepared(page)).written);
  must(parallel.finish());
  // Byte equality also requires that nothing in the document depends on the time or the run.
  EXPECT_EQ(ahead.data, one_by_one.data);

  // A document that may hold vector pages takes no page prepared ahead.
  VectorSink mixed_sink;
  auto mixed = must(PdfDocumentWriter::open(mixed_sink, strip.view(), true, true));
  EXPECT_FALSE(mixed.raster_only());
  EXPECT_EQ(failure_code(mixed.add_prepared(prepared[0])), rtv::FailureCode::image_failed);
}

// A document of photos: each opaque composition goes over one shadow written
// once for its size and edge, and looks as its own shadowed copy would; a
// transparent one keeps the shadow of its own shape.
TEST(PdfDocumentWriter, OpaqueRasterPagesShareOneShadowAndLookAsTheShadowedCopy) {
  constexpr std::uint32_t W = 300, H = 200;
  std::vector<Raster> comps;
  for (std::uint8_t i = 0; i < 3; ++i) {
    // Red goes 200, 140, 80 and green 40, 100, 160, so the three photos cannot be merged into one
    // object, while their equal size and edge let them share a shadow.
    Raster c = filled(W, H, {std::uint8_t(200 - 60 * i), std::uint8_t(40 + 60 * i), 90, 255});
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) c.rgba[(std::size_t(y) * W + x) * 4 + 2] = std::uint8_t((x + y) % 256);
    comps.push_back(c);
  }
  Raster see_through = filled(W, H, {250, 200, 0, 255});
  // Clears the alpha of the first 100 of 200 rows, so the shadow of a full rectangle would not fit
  // this page.
  for (std::size_t i = 3; i < see_through.rgba.size() / 2; i += 4) see_through.rgba[i] = 0;

  VectorSink sink;
  auto writer = must(PdfDocumentWriter::open(sink, std::nullopt, false, false));
  ASSERT_TRUE(writer.raster_only());
  for (const Raster& c : comps) EXPECT_TRUE(must(writer.add_page({c.view(), StripEdge::bottom, std::nullopt})).written);
  EXPECT_TRUE(must(writer.add_page({see_through.view(), StripEdge::bottom, std::nullopt})).written);
  must(writer.finish());
  Output out(sink.data);

  std::set<std::string> photos, shadows;
  std::istringstream lines(out.run("pdfimages -list", ""));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string page, num, type, width, height, color, comp_, bpc, enc, interp, object, id;
    f >> page >> num >> type >> width >> height >> color >> comp_ >> bpc >> enc >> interp >> object >> id;
    if (type != "image") continue;
    // A photo laid over a shared shadow appears at its own 300 × 200. Shadows, and a composition
    // with its shadow drawn in, appear at 448 × 348. Soft masks have another type and were dropped
    // above.
    if (width == std::to_string(W) && height == std::to_string(H)) photos.insert(object);
    if (width == std::to_string(W + 148) && height == std::to_string(H + 148)) shadows.insert(object);
  }
  EXPECT_EQ(photos.size(), 3u) << "the photos as they are";
  EXPECT_EQ(shadows.size(), 2u) << "one shared shadow, and the transparent page's own shadowed copy";

  // Each photo page looks as the one-page PDF of its shadowed copy.
  for (int page = 1; page <= 3; ++page) {
    VectorSink alone;
    // The reference draws photo and shadow as one image, so the comparison shows whether laying
    // the photo over the shared shadow leaves a visible seam or shift.
    must(encode_pdf_page(comps[page - 1].view(), StripEdge::bottom, std::nullopt, alone));
    Output single(alone.data);
    const Rendered a = render_page(out, page, 50), b = render_page(single, 1, 50);
    ASSERT_TRUE(a.width > 0 && a.width == b.width && a.height == b.height);
    double diff = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) diff += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    // At most half a level of 255 on average, which leaves room for rounding where the two images
    // meet.
    EXPECT_LT(diff / a.rgb.size(), 0.5) << "page " << page;
  }
}

// Encoders read back by independent readers: libpng, libjpeg, the PDF's own
// content stream and poppler, Python's zipfile and unzip.
#include <gtest/gtest.h>
#include <png.h>
#include <jpeglib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "flate.hpp"
#include "jpeg_encoder.hpp"
#include "must.hpp"
#include "pdf_page.hpp"
#include "png_encoder.hpp"
#include "shadow.hpp"
#include "zip_writer.hpp"

namespace fs = std::filesystem;
using namespace rtv::media;
using rtv::testing::must;

namespace {

/** Deterministic pixels: a gradient with some texture; `alpha` picks the alpha of each pixel. */
OwnedRaster make_raster(std::uint32_t w, std::uint32_t h, int alpha_kind) {
  // Widening w to size_t before multiplying keeps the byte count from wrapping in 32 bits on a
  // large raster.
  OwnedRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &r.rgba[(std::size_t{y} * w + x) * 4];
      // The casts drop everything above eight bits, so the gradient wraps: at y = 0 red goes 0, 7,
      // ... 252 at x = 36, then 3 at x = 37.
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 5 + (x ^ y));
      p[2] = static_cast<std::uint8_t>((x * y) >> 3);
      // Kind 0 is opaque, kind 1 grades alpha by (x + 3y) * 11 modulo 256, and other kinds make
      // odd columns fully transparent. Transparent pixels keep their colours, such as red 7 at (1,
      // 0) under kind 2, so an encoder that blanks them is caught.
      p[3] = alpha_kind == 0 ? 255 : alpha_kind == 1 ? static_cast<std::uint8_t>((x + 3 * y) * 11) : (x % 2 ? 0 : 255);
    }
  return r;
}

// Colour type -1 means the header could not be read. Empty rgba beside a real size means the
// header was read but the pixels were not.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int colour_type = -1;
  std::vector<std::uint8_t> rgba;
};

// Decodes with libpng's simplified API and reports failure through the defaults of DecodedPng, so
// callers see a mismatch rather than an exception.
DecodedPng read_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedPng out;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  // The file's own format has to be looked at here, because it is overwritten below to request
  // RGBA. Here 2 just means that libpng found no alpha.
  out.colour_type = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 6 : 2;
  out.width = image.width;
  out.height = image.height;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which matches the layout of OwnedRaster and lets
  // the tests compare the vectors directly. Clearing on failure keeps half-decoded pixels out of
  // that comparison.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.rgba.clear();
  return out;
}

struct DecodedJpeg {
  std::uint32_t width = 0, height = 0;
  int first_luma_quant = 0;
  std::vector<std::uint8_t> rgb;
};

// Decodes to RGB and also returns the first entry of quantisation table 0, which shows the quality
// the encoder applied without relying on pixel values.
DecodedJpeg read_jpeg(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_decompress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output size is settled once jpeg_start_decompress has run. The table entry is copied out
  // here because jpeg_destroy_decompress frees the tables.
  DecodedJpeg d{cinfo.output_width, cinfo.output_height, cinfo.quant_tbl_ptrs[0]->quantval[0], {}};
  d.rgb.resize(std::size_t{d.width} * d.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg advances output_scanline as it delivers rows, so the row pointer is worked out
    // afresh on each pass and the loop ends by itself.
    JSAMPROW row = d.rgb.data() + std::size_t{cinfo.output_scanline} * d.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// Runs the command through the shell with stderr folded into the returned text, so a tool's
// complaint lands in the test message. The status is what pclose returns, not a bare exit code: 0
// is a normal exit with success, and -1 also covers a pipe that could not be opened.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  const int rc = p ? pclose(p) : -1;
  if (status) *status = rc;
  return out;
}

// Owns a fresh directory for the length of a test. The destructor removes the whole tree,
// including files that outside tools wrote into it.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/rtv-encode-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // The stream is a temporary, destroyed at the end of this statement. The file is therefore
    // flushed and closed before its path is handed to another program.
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path / name;
  }
};

}  // namespace

TEST(PngEncoder, RoundTripsThroughLibpng) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    int alpha_kind;
    RowFilter filter;
    // 2 (RGB) is expected where make_raster gives alpha 255 throughout, and 6 (RGBA) where some
    // pixel is not opaque.
    int expected_colour_type;
  };
  const Case cases[] = {
      {"opaque becomes RGB", 37, 23, 0, RowFilter::adaptive, 2},
      {"graded alpha keeps RGBA", 37, 23, 1, RowFilter::adaptive, 6},
      {"fully transparent pixels stay", 16, 9, 2, RowFilter::paeth, 6},
      {"one pixel", 1, 1, 0, RowFilter::paeth, 2},
      {"one row, wide", 3000, 1, 1, RowFilter::paeth, 6},
      {"one column, tall", 1, 500, 0, RowFilter::up, 2},
      {"every row unfiltered", 64, 64, 1, RowFilter::none, 6},
      {"Paeth on every row", 64, 64, 1, RowFilter::paeth, 6},
      {"Sub on every row", 64, 64, 0, RowFilter::sub, 2},
      {"Average on every row", 64, 64, 1, RowFilter::average, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedRaster r = make_raster(c.w, c.h, c.alpha_kind);
    VectorSink sink;
    encode_png(r.view(), sink, {.filter = c.filter});
    const DecodedPng d = read_png(sink.data);
    // The result of encode_png is not looked at here. Bytes that libpng cannot open give colour
    // type -1, and this assertion stops the case before sizes and pixels are compared.
    ASSERT_EQ(d.colour_type, c.expected_colour_type);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    // Lossless, transparent pixels' colours included.
    EXPECT_EQ(d.rgba, r.rgba);
  }
}

namespace {

/** Bytes of a zlib stream of `rows` at level 6 with one strategy for all of them. */
std::size_t zlib6_size(const std::vector<std::uint8_t>& rows, int strategy) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15, 8, strategy);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream without a loop.
  std::vector<std::uint8_t> out(deflateBound(&z, rows.size()));
  z.next_in = const_cast<Bytef*>(rows.data());
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The total has to be read before deflateEnd releases the stream's state.
  const std::size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

/** Kinds of picture area the encoder must tell apart band by band. */
enum class Area { gradient, text, faint_noise, noise };

/** An opaque picture whose rows [0, h) take the area `area_of(y)` gives. */
template <class AreaOf>
OwnedRaster make_picture(std::uint32_t w, std::uint32_t h, AreaOf area_of) {
  OwnedRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  // A fixed seed gives the same noise on each run, so the size limits tested below do not wobble.
  // The generator returns its high bits because the low bits of such a sequence repeat after short
  // periods.
  std::uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &r.rgba[(std::size_t{y} * w + x) * 4];
      // The base runs from red 200 at the top to 141 at the bottom, and from green 180 at the left
      // to 219 at the right, for a 480 x 320 picture. Neighbouring pixels are nearly equal, which
      // suits run matching after filtering.
      int v[3] = {200 - static_cast<int>(y * 60 / h), 180 + static_cast<int>(x * 40 / w), 150};
      switch (area_of(y)) {
        case Area::gradient: break;
        case Area::text: {
          // Eight glyphs of 12 x 16 made of hashed bits, set along the rows as letters are.
          const std::uint32_t glyph = (x / 12 * 5 + y / 16 * 3) % 8, bit = (x % 12) * 16 + y % 16;
          // The low bit of the shifted hash sets the ink, and just where bit is a multiple of 3.
          // At x = 60, y = 0 the glyph is 5 * 5 % 8 = 1 and bit is 0; the multiplier is odd, so
          // the pixel is dark. Glyph 0 hashes to 0 and stays blank like a space. The % 29 keeps
          // the shift below the 32-bit width.
          if (((glyph * 2654435761u) >> (bit % 29)) & (bit % 3 == 0)) v[0] = v[1] = v[2] = 40;
          break;
        }
        case Area::faint_noise:
          // Adds -1, 0 or 1 to each channel separately, enough to break up runs without visibly
          // changing the gradient.
          for (int& c : v) c += static_cast<int>(next() % 3) - 1;
          break;
        case Area::noise:
          // The remainder 0 to 60 less 30 gives a swing of 30 either way, so the highest value is
          // green 219 + 30 = 249.
          for (int& c : v) c += static_cast<int>(next() % 61) - 30;
          break;
      }
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::clamp(v[k], 0, 255));
      p[3] = 255;
    }
  return r;
}

}  // namespace

// The strategy is chosen per band of rows from a sample: a wrong choice shows
// as a file well over what one strategy for the whole picture gives (full
// matching on noise, runs on text), a botched switch as a file that does not
// read back.
TEST(PngEncoder, MixedPicturesReadBackAndStayAsSmallAsTheBetterStrategy) {
  struct Case {
    const char* name;
    std::function<Area(std::uint32_t y)> area_of;
  };
  // Being constexpr, h can be used inside the lambdas below without a capture.
  constexpr std::uint32_t w = 480, h = 320;
  const Case cases[] = {
      {"smooth above, noisy below", [](std::uint32_t y) { return y < h / 2 ? Area::gradient : Area::noise; }},
      {"noisy above, smooth below", [](std::uint32_t y) { return y < h / 2 ? Area::noise : Area::gradient; }},
      {"text on a gradient", [](std::uint32_t y) { return y > 100 && y < 200 ? Area::text : Area::gradient; }},
      {"faint noise everywhere", [](std::uint32_t) { return Area::faint_noise; }},
      {"text above faint noise", [](std::uint32_t y) { return y < h / 2 ? Area::text : Area::faint_noise; }},
      {"text and noise changing every 40 rows", [](std::uint32_t y) { return y / 40 % 2 ? Area::noise : Area::text; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedRaster r = make_picture(w, h, c.area_of);
    VectorSink sink;
    encode_png(r.view(), sink);
    const DecodedPng d = read_png(sink.data);
    ASSERT_EQ(d.colour_type, 2);
    EXPECT_EQ(d.rgba, r.rgba);
    // The yardstick is the whole picture's adaptively filtered rows, compressed as one stream with
    // each strategy in turn; the smaller result is the one to match.
    const auto rows = filtered_rows(r.rgba.data(), w, h, 0, 3, RowFilter::adaptive);
    const std::size_t best = std::min(zlib6_size(rows, Z_DEFAULT_STRATEGY), zlib6_size(rows, Z_RLE));
    // The sum is 8 for the signature, 12 + 13 for IHDR, 12 around the IDAT data and 12 for the
    // empty IEND. A second IDAT would add 12 more and count against the encoder.
    constexpr std::size_t kPngFraming = 57;  // signature, IHDR, one IDAT's framing, IEND
    // Up to 3 % over the better single strategy is allowed: a best of 10000 bytes permits 10300.
    // The slack leaves room for switching between bands and for a sample that misjudges one.
    EXPECT_LE(sink.data.size() - kPngFraming, best * 103 / 100)
        << "full matching " << zlib6_size(rows, Z_DEFAULT_STRATEGY) << ", runs " << zlib6_size(rows, Z_RLE);
  }
}

// libpng skips the checksum of the last chunk; ImageMagick refuses the file.
TEST(PngEncoder, EveryChunkChecksumIsRightIncludingTheEmptyEnd) {
  const OwnedRaster r = make_raster(37, 23, 1);
  VectorSink sink;
  encode_png(r.view(), sink);
  const auto& b = sink.data;
  std::vector<std::string> types;
  // Walks the chunks from just past the 8-byte signature. Each takes 12 bytes besides its data:
  // length, type and checksum.
  for (std::size_t p = 8; p + 12 <= b.size();) {
    const std::uint32_t n = (b[p] << 24) | (b[p + 1] << 16) | (b[p + 2] << 8) | b[p + 3];
    // This has to hold before the checksum is located, since a wrong length would point past the
    // end of the buffer.
    ASSERT_LE(p + 12 + n, b.size());
    const std::uint8_t* c = &b[p + 8 + n];
    const std::uint32_t stored = (std::uint32_t(c[0]) << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
    types.emplace_back(reinterpret_cast<const char*>(&b[p + 4]), 4);
    // A PNG checksum covers the type and the data but not the length, hence 4 + n bytes from p +
    // 4. For IEND n is 0, so it is taken over the four type letters alone.
    EXPECT_EQ(stored, crc32(0, &b[p + 4], 4 + n)) << types.back();
    p += 12 + n;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngEncoder, RefusesRastersThatDoNotAddUp) {
  const OwnedRaster r = make_raster(4, 4, 0);
  struct Case {
    const char* name;
    RasterView view;
  };
  // Each view breaks one rule while its other fields agree. 4 x 5 needs 80 bytes but has 64; the
  // null view claims the right 64. The huge view claims the matching 19,600,000,000 bytes over a
  // 64-byte buffer, so it has to be refused before its pixels are read. The size_t keeps 70000 *
  // 70000 from wrapping.
  const Case cases[] = {
      {"bytes short of the size", {r.rgba.data(), 4, 5, r.rgba.size()}},
      {"zero width", {r.rgba.data(), 0, 4, 0}},
      {"no pixels", {nullptr, 4, 4, 64}},
      {"past the canvas limit", {r.rgba.data(), 70000, 70000, std::size_t{70000} * 70000 * 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSink sink;
    const auto encoded = encode_png(c.view, sink);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(page_message(encoded.error()), "No se pudo generar el archivo de imagen.");
    // A refusal must come before the first byte is written, so the caller is not left with the
    // start of a broken file.
    EXPECT_TRUE(sink.data.empty());
  }
}

TEST(JpegEncoder, QualityDecidesTablesAndSize) {
  const OwnedRaster r = make_raster(256, 160, 0);
  struct Case {
    int quality;
    int first_luma_quant;  // libjpeg's scaled table entry (16 at quality 50)
  };
  // libjpeg scales the base entry 16 by 200 - 2q percent from quality 50 upwards, rounding to
  // nearest. Quality 92 gives 16 %, or 2.56, hence 3; 75 gives 50 %, or 8; 50 leaves 16. The order
  // matters too, as each file has to be smaller than the one before.
  const Case cases[] = {{92, 3}, {75, 8}, {50, 16}};
  std::size_t previous = SIZE_MAX;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    VectorSink sink;
    encode_jpeg(r.view(), sink, c.quality);
    const DecodedJpeg d = read_jpeg(sink.data);
    EXPECT_EQ(d.width, 256u);
    EXPECT_EQ(d.height, 160u);
    EXPECT_EQ(d.first_luma_quant, c.first_luma_quant);
    EXPECT_LT(sink.data.size(), previous);
    previous = sink.data.size();
  }
}

TEST(JpegEncoder, Quality92StaysCloseAndFlattensTransparencyOntoBlack) {
  // Smooth content so the error measures the encoder, not the texture.
  OwnedRaster r{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (std::size_t i = 0; i < 64 * 64; ++i) {
    const std::uint8_t x = i % 64, y = static_cast<std::uint8_t>(i / 64);
    // Colour is written in the transparent half as well. Ignoring alpha would leave blue near 200
    // there, and flattening onto white would leave values near 255, so both would exceed the limit
    // of 6.
    r.rgba[i * 4] = static_cast<std::uint8_t>(x * 3);
    r.rgba[i * 4 + 1] = static_cast<std::uint8_t>(100 + y);
    r.rgba[i * 4 + 2] = 200;
    r.rgba[i * 4 + 3] = y < 32 ? 255 : 0;  // lower half transparent
  }
  VectorSink sink;
  encode_jpeg(r.view(), sink);
  const DecodedJpeg d = read_jpeg(sink.data);
  double top_error = 0;
  int bottom_max = 0;
  for (std::size_t i = 0; i < 64 * 64; ++i)
    for (int k = 0; k < 3; ++k) {
      // Rows 28 to 35 are left out of both measures, because compression may smear the hard edge
      // at row 32 into its neighbours.
      if (i / 64 < 28) top_error += std::abs(int(d.rgb[i * 3 + k]) - int(r.rgba[i * 4 + k]));
      if (i / 64 >= 36) bottom_max = std::max(bottom_max, int(d.rgb[i * 3 + k]));
    }
  // The divisor is the number of samples summed, 28 rows of 64 pixels with 3 channels, so the
  // limit is a mean error of 2 levels.
  EXPECT_LT(top_error / (28 * 64 * 3), 2.0);
  EXPECT_LE(bottom_max, 6);
}

TEST(JpegEncoder, RefusesSidesJpegCannotHold) {
  // JPEG stores each side in 16 bits, at most 65535. The buffer really holds 66000 x 1 pixels,
  // which leaves the width as the one reason to refuse.
  std::vector<std::uint8_t> row(std::size_t{66000} * 4, 255);
  VectorSink sink;
  const auto encoded = encode_jpeg({row.data(), 66000, 1, row.size()}, sink);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().code, rtv::FailureCode::image_failed);
  EXPECT_TRUE(sink.data.empty());
}

namespace {

struct Drawn {
  std::string name;
  PdfRect rect;  // top-left page coordinates
};

/** The images the content stream draws, read back from the file's bytes. */
std::vector<Drawn> drawn_images(const std::vector<std::uint8_t>& pdf) {
  const std::string text(pdf.begin(), pdf.end());
  std::vector<Drawn> out;
  // Matches an image drawn with a plain scale and shift, where the numbers are width, height, x
  // and y in that order. It works on the raw file text, so it depends on the content stream being
  // written uncompressed.
  const std::regex draw(R"(q ([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) cm /(\w+) Do Q)");
  for (std::sregex_iterator it(text.begin(), text.end(), draw), end; it != end; ++it) {
    const double w = std::stod((*it)[1]), h = std::stod((*it)[2]), x = std::stod((*it)[3]), y = std::stod((*it)[4]);
    // PDF measures y upwards to the image's bottom edge, while PdfRect measures down to its top
    // edge. The flip therefore subtracts the height as well as y.
    out.push_back({(*it)[5], {x, kA4Height - y - h, w, h}});
  }
  return out;
}

/** A shadow-canvas-sized raster: transparent margin, opaque inside. */
OwnedRaster shadow_sized(std::uint32_t w, std::uint32_t h) {
  OwnedRaster r{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0)};
  // Adding 74 to y, rather than taking it from h, avoids an unsigned wrap when the raster is
  // smaller than the margin.
  for (std::uint32_t y = 74; y + 74 < h; ++y)
    for (std::uint32_t x = 74; x + 74 < w; ++x) {
      std::uint8_t* p = &r.rgba[(std::size_t{y} * w + x) * 4];
      p[0] = 200, p[1] = static_cast<std::uint8_t>(x), p[2] = 40, p[3] = 255;
    }
  return r;
}

void expect_rect(const PdfRect& got, double x, double y, double w, double h) {
  // A hundredth of a point covers the two-decimal rounding of the expected tables.
  EXPECT_NEAR(got.x, x, 0.01);
  EXPECT_NEAR(got.y, y, 0.01);
  EXPECT_NEAR(got.width, w, 0.01);
  EXPECT_NEAR(got.height, h, 0.01);
}

}  // namespace

TEST(PdfPage, PlacementOfEveryPresetFormatReadBackFromTheFile) {
  struct Case {
    const char* format;
    std::uint32_t w, h;  // the shadow canvas
    double x, y, width, height;
  };
  // The image is fitted inside margins of 20 and centred. "horizontal" fills the width, 595.28 -
  // 40 = 555.28, so its height is 555.28 * 1228 / 2068 = 329.73 and its top (841.89 - 329.73) / 2
  // = 256.08. "vertical" is bound by the height 801.89 instead and comes out 476.17 wide.
  const Case cases[] = {
      {"horizontal", 2068, 1228, 20, 256.08, 555.28, 329.73},
      {"square", 1228, 1228, 20, 143.31, 555.28, 555.28},
      {"vertical", 1228, 2068, 59.55, 20, 476.17, 801.89},
      {"four-three", 1588, 1228, 20, 206.25, 555.28, 429.40},
      {"instagram", 1228, 1498, 20, 82.26, 555.28, 677.37},
      {"facebook", 1618, 1228, 20, 210.23, 555.28, 421.44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const OwnedRaster shadow = shadow_sized(c.w, c.h);
    VectorSink sink;
    must(write_pdf_page(shadow.view(), std::nullopt, sink));
    const auto images = drawn_images(sink.data);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "I1");
    expect_rect(images[0].rect, c.x, c.y, c.width, c.height);
  }
}

TEST(PdfPage, HeaderPlacementReadBackFromTheFile) {
  struct Case {
    const char* name;
    std::uint32_t strip_w, strip_h;
    double hx, hy, hw, hh;
    double iy;  // a 4:3 composition's top
  };
  // A 2000 x 300 strip at full width is 83.29 high. A 1000 x 300 one would be 166.58, so the cap
  // of 120 makes it 400 wide, centred at 97.64. The composition is centred between 18 below the
  // strip and the bottom margin: (121.29 + 821.89 - 429.40) / 2 = 256.89. NaN marks a top that is
  // not checked.
  const Case cases[] = {
      {"wide strip fills the width", 2000, 300, 20, 20, 555.28, 83.29, 256.89},
      {"tall strip capped at 120", 1000, 300, 97.64, 20, 400, 120, 275.25},
      {"square strip", 400, 400, 237.64, 20, 120, 120, std::nan("")},
  };
  const OwnedRaster shadow = shadow_sized(1588, 1228);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedRaster strip = make_raster(c.strip_w, c.strip_h, 0);
    VectorSink sink;
    must(write_pdf_page(shadow.view(), strip.view(), sink));
    const auto images = drawn_images(sink.data);
    ASSERT_EQ(images.size(), 2u);
    // The strip is drawn first, so it is the first match even though its name is I2, and the
    // composition is at index 1.
    EXPECT_EQ(images[0].name, "I2");
    expect_rect(images[0].rect, c.hx, c.hy, c.hw, c.hh);
    EXPECT_NEAR(images[1].rect.x, 20, 0.01);
    if (!std::isnan(c.iy)) EXPECT_NEAR(images[1].rect.y, c.iy, 0.01);
  }
}

TEST(PdfPage, PopplerReadsImagesWithSoftMasksAndRendersThem) {
  TempDir dir;
  // The composition is red; its shadow falls below it onto the white page.
  OwnedRaster composition{300, 200, std::vector<std::uint8_t>(300 * 200 * 4)};
  for (std::size_t i = 0; i < composition.rgba.size(); i += 4)
    composition.rgba[i] = 230, composition.rgba[i + 1] = 10, composition.rgba[i + 2] = 10, composition.rgba[i + 3] = 255;
  const OwnedRaster strip = make_raster(80, 80, 1);  // transparent strip: its own mask
  VectorSink sink;
  // Unlike write_pdf_page, this takes the bare composition, so the test also covers building the
  // shadow canvas.
  must(encode_pdf_page(composition.view(), StripEdge::bottom, strip.view(), sink));
  const fs::path pdf = dir.write("page.pdf", sink.data);

  int status = 0;
  const std::string info = run("pdfinfo " + pdf.string(), &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
  EXPECT_NE(info.find("595.28 x 841.89 pts"), std::string::npos) << info;
  const std::string list = run("pdfimages -list " + pdf.string());
  std::istringstream lines(list);
  std::string line;
  int images = 0, masks = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type;
    fields >> page >> num >> type;
    // The comparison adds 0 or 1. The heading and the dashed rule that pdfimages prints have
    // neither word in the third column and so count for nothing.
    images += type == "image";
    masks += type == "smask";
  }
  EXPECT_EQ(images, 2) << list;
  EXPECT_EQ(masks, 2) << list;
  // 10 px per inch: 83 x 117 pixels; the page's corner stays white, the image's centre is red.
  ASSERT_EQ(run("pdftoppm -r 10 -png -singlefile " + pdf.string() + " " + (dir.path / "page").string(), &status), "");
  std::ifstream f(dir.path / "page.png", std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(f)), {});
  const DecodedPng page = read_png(png);
  // A point is 1/72 inch, so 595.28 points at 10 pixels per inch make 82.7, which takes 83 pixels.
  // The fixed positions probed below rely on this scale.
  ASSERT_EQ(page.width, 83u);
  auto at = [&](int x, int y) { return &page.rgba[(std::size_t(y) * page.width + x) * 4]; };
  // The margin of 20 points is about 2.8 pixels here, so column 1 and row 115 of 117 lie outside
  // the drawn images.
  EXPECT_EQ(at(1, 115)[0], 255);
  EXPECT_EQ(at(1, 115)[1], 255);
  const auto* centre = at(41, 62);
  // The source colour is 230, 10, 10; the wide limits leave room for resampling at this low
  // resolution.
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 40);
}

TEST(Shadow, OpaqueShortcutMatchesTheFullBlur) {
  // One pixel at alpha 254 sends the composition down the general path.
  for (StripEdge edge : {StripEdge::bottom, StripEdge::top}) {
    OwnedRaster opaque = make_raster(120, 90, 0);
    OwnedRaster nearly = opaque;
    nearly.rgba[3] = 254;
    const OwnedRaster a = must(shadow_raster(opaque.view(), edge));
    const OwnedRaster b = must(shadow_raster(nearly.view(), edge));
    // The canvas is larger than the composition by a margin of 74 on each side, 148 in all.
    ASSERT_EQ(a.width, 120u + 148);
    ASSERT_EQ(a.height, 90u + 148);
    int worst = 0;
    // Starts at 3 and steps by 4 to visit alpha bytes alone. A difference of one level is
    // accepted, which the single 254 pixel causes by itself.
    for (std::size_t i = 3; i < a.rgba.size(); i += 4) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    EXPECT_LE(worst, 1);
  }
}

TEST(Shadow, FallsRightAndAwayFromTheStrip) {
  const OwnedRaster c = make_raster(200, 150, 0);
  auto alpha = [](const OwnedRaster& r, std::uint32_t x, std::uint32_t y) { return int(r.rgba[(std::size_t(y) * r.width + x) * 4 + 3]); };
  const OwnedRaster down = must(shadow_raster(c.view(), StripEdge::bottom));
  const OwnedRaster up = must(shadow_raster(c.view(), StripEdge::top));
  // Canvas positions are composition positions plus the margin of 74. The probes sit 20 pixels
  // outside the edges, where alpha comes from the shadow alone.
  const std::uint32_t mid_x = 74 + 100, below = 74 + 150 + 20, above = 74 - 20;
  EXPECT_GT(alpha(down, mid_x, below), alpha(down, mid_x, above));
  EXPECT_GT(alpha(up, mid_x, above), alpha(up, mid_x, below));
  EXPECT_GT(alpha(down, 74 + 200 + 20, 74 + 75), alpha(down, 74 - 20, 74 + 75));
  // Across the shadow's right edge (x = 74 + 24 + 200) at its middle row, the
  // alpha follows a Gaussian edge of standard deviation 20 at 25 % black.
  for (int d : {-20, -10, 0, 10, 30}) {
    // At the edge itself, d = 0, this gives 0.25 * 255 * 0.5 = 31.9; 20 pixels inside it gives
    // 53.6 and 30 outside 4.3.
    const double expected = 0.25 * 255 * 0.5 * std::erfc(d / (20 * std::sqrt(2.0)));
    // The smallest d of -20 gives x = 278, still right of the composition's last column, 273. On
    // the middle row the shadow's top and bottom edges are about 75 pixels off, nearly four
    // deviations, so they hardly disturb the one-edge formula.
    EXPECT_NEAR(alpha(down, 74 + 24 + 200 + d, 74 + 24 + 75), expected, 3) << d;
  }
  EXPECT_EQ(alpha(down, 0, 0), 0);
  // The composition itself is copied unchanged.
  EXPECT_EQ(0, std::memcmp(&down.rgba[(std::size_t(74) * down.width + 74) * 4], c.rgba.data(), 200 * 4));
}

namespace {

struct ZipCase {
  const char* name;
  ZipOptions options;
};

}  // namespace

TEST(ZipWriter, EntriesInOrderWithDeflateReadByZipfileAndUnzip) {
  const ZipCase cases[] = {{"classic records", {}}, {"ZIP64 records", {.force_zip64 = true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The spaces and brackets in this name are why the commands below put the path in single
    // quotes.
    const fs::path path = dir.path / "05-03-24 (lote de archivos).zip";
    std::vector<std::vector<std::uint8_t>> contents;
    const std::vector<std::string> names = {"05-03-24(1).png", "05-03-24(2).png", "02-01-25(1).pdf", "02-01-25(2).pdf",
                                            "año(1).jpg"};
    {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      // The sink writes to the descriptor beneath the FILE, which itself is used just to open and
      // close it.
      FdSink sink(fileno(f));
      ZipWriter zip(sink, c.options);
      for (std::size_t i = 0; i < names.size(); ++i) {
        VectorSink png;
        must(encode_png(make_raster(40 + i, 30, int(i % 2)).view(), png));
        // An empty entry too; two of 4096 zero bytes, one marked compressed already.
        contents.push_back(i == 4 ? std::vector<std::uint8_t>{} : i >= 2 ? std::vector<std::uint8_t>(4096, 0) : png.data);
        // Times step by an hour within one March day, so the year printed by the script is 2024
        // whatever the time zone.
        must(zip.add(names[i], contents.back(), 1709650800 + 3600 * i,  // 5 March 2024
                     i == 2 ? ZipContent::compressed : ZipContent::plain));
      }
      // The archive has to be finished while the file is still open, and closed before the readers
      // start.
      must(zip.finish());
      std::fclose(f);
    }
    // The contents go to files numbered by position. The script compares entry i with file i, so a
    // wrong order fails as surely as wrong bytes.
    for (std::size_t i = 0; i < names.size(); ++i) dir.write("expected" + std::to_string(i), contents[i]);
    int status = 0;
    // Python code sits inside shell double quotes, so it uses single quotes throughout. The method
    // must be deflate even for the "stored" entry, whose bytes lie in uncompressed deflate blocks
    // and so take at least 4096. An empty word still prints its separating space, hence "2024 " in
    // the expected text.
    const std::string py = run(
        "python3 -c \"import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i, info in enumerate(z.infolist()):\n"
        "    assert info.compress_type == zipfile.ZIP_DEFLATED, info\n"
        "    assert z.read(info) == open(sys.argv[2] + '/expected' + str(i), 'rb').read(), info.filename\n"
        "    how = ('stored' if info.compress_size >= info.file_size else 'packed') if info.file_size == 4096 else ''\n"
        "    print(info.filename, info.date_time[0], how)\n\" '" + path.string() + "' " + dir.path.string(), &status);
    EXPECT_EQ(status, 0) << py;
    // Bytes marked compressed already are stored, not squeezed again.
    EXPECT_EQ(py, "05-03-24(1).png 2024 \n05-03-24(2).png 2024 \n02-01-25(1).pdf 2024 stored\n02-01-25(2).pdf 2024 packed\n"
                  "año(1).jpg 2024 \n");
    const std::string unzip = run("unzip -t '" + path.string() + "'", &status);
    EXPECT_EQ(status, 0) << unzip;
    EXPECT_NE(unzip.find("No errors detected"), std::string::npos) << unzip;
  }
}

TEST(ZipWriter, NothingAfterFinish) {
  VectorSink sink;
  ZipWriter zip(sink);
  // Finishing without a single entry must succeed, since must() would fail the test otherwise.
  must(zip.finish());
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // A late entry has to come back as an error rather than be appended after the archive's closing
  // records.
  const auto added = zip.add("a.png", bytes, 0);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().code, rtv::FailureCode::save_failed);
}

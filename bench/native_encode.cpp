// Times the native encoders on one raw RGBA composition and prints one line
// per output: median milliseconds and bytes. The zlib reference is libpng at
// level 6 with its default adaptive filters on the same pixels.
// Usage: bench_native_encode <rgba file> <width> <height> <runs> <out dir>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "jpeg_encoder.hpp"
#include "pdf_page.hpp"
#include "png_encoder.hpp"
#include "shadow.hpp"
#include "zip_writer.hpp"

using namespace rtv::media;

namespace {

// One output's result: the median time over the runs, and the size of what the last run returned.
struct Figure {
  double ms;
  std::size_t bytes;
};

// The clock covers the encode call and handing its result to bytes, which also frees the previous
// run's buffer; sorting and saving stay outside it. The median is the element at size / 2, so 5
// runs give the third fastest and 4 runs the slower of the middle two. An empty save path writes
// no file.
Figure measure(int runs, const std::function<std::vector<std::uint8_t>()>& encode, const std::string& save) {
  std::vector<double> times;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    bytes = encode();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  if (!save.empty()) std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {times[times.size() / 2], bytes.size()};
}

// libpng hands over the stream in pieces, so each one is appended to the vector registered as the
// io pointer.
void write_fn(png_structp p, png_bytep d, png_size_t n) {
  auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
  v->insert(v->end(), d, d + n);
}
// Memory needs no flushing, but a null here would select libpng's default flush, which takes the
// io pointer for a FILE*.
void flush_fn(png_structp) {}

std::vector<std::uint8_t> libpng_level6(const RasterView& r) {
  // An opaque raster is written as RGB, three bytes a pixel instead of four.
  const bool opaque = raster_opaque(r);
  std::vector<std::uint8_t> out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, write_fn, flush_fn);
  png_set_compression_level(p, 6);
  png_set_IHDR(p, info, r.width, r.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, 0, 0, 0);
  png_write_info(p, info);
  // The rows stay RGBA in memory; on writing, the filler setting makes libpng drop every fourth
  // byte. It depends on the colour type, which png_write_info has set by now.
  if (opaque) png_set_filler(p, 0, PNG_FILLER_AFTER);
  for (std::uint32_t y = 0; y < r.height; ++y) png_write_row(p, const_cast<std::uint8_t*>(r.rgba + std::size_t{y} * r.width * 4));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <rgba file> <width> <height> <runs> <out dir>\n", argv[0]);
    return 2;
  }
  const std::uint32_t w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  const int runs = std::atoi(argv[4]);
  const std::string dir = argv[5];
  std::ifstream f(argv[1], std::ios::binary);
  std::vector<std::uint8_t> pixels((std::istreambuf_iterator<char>(f)), {});
  // The view only points into pixels, which must therefore stay alive and unresized through all
  // the measurements.
  const RasterView view{pixels.data(), w, h, pixels.size()};
  if (!raster_valid(view)) {
    std::fprintf(stderr, "bad raster\n");
    return 2;
  }
  auto line = [](const char* what, Figure fig) { std::printf("%s %.1f %zu\n", what, fig.ms, fig.bytes); };
  // Each run gets a fresh sink, so output doesn't pile up across runs. Returning s.data copies the
  // member, and that copy is timed too.
  line("png", measure(runs, [&] { VectorSink s; encode_png(view, s); return s.data; }, dir + "/native.png"));
  line("png-zlib6", measure(runs, [&] { return libpng_level6(view); }, ""));
  line("jpg", measure(runs, [&] { VectorSink s; encode_jpeg(view, s); return s.data; }, dir + "/native.jpg"));
  // The size shown here is that of the raw RGBA buffer, not of an encoded file.
  line("shadow", measure(runs, [&] { return shadow_raster(view, StripEdge::bottom).value().rgba; }, ""));
  line("pdf", measure(runs, [&] { VectorSink s; encode_pdf_page(view, StripEdge::bottom, std::nullopt, s); return s.data; },
                      dir + "/native.pdf"));
  // An archive entry of the PDF: what the batch adds per item on top of encoding.
  VectorSink pdf;
  // Encoded once outside measure, so the archive timing below leaves out the PDF encoding.
  encode_pdf_page(view, StripEdge::bottom, std::nullopt, pdf);
  // finish() has to come before s.data is returned, or the copy would lack what it writes.
  line("zip-entry-pdf", measure(runs, [&] { VectorSink s; ZipWriter z(s); z.add("a.pdf", pdf.data, 0); z.finish(); return s.data; }, ""));
  VectorSink jpg;
  encode_jpeg(view, jpg);
  line("zip-entry-jpg", measure(runs, [&] { VectorSink s; ZipWriter z(s); z.add("a.jpg", jpg.data, 0); z.finish(); return s.data; }, ""));
  return 0;
}

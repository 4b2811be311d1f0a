// A multi-page source PDF with a logo strip on every page, saved two ways in
// one run: today's archive (each page rasterised, composed, written as a
// one-page PDF, zipped) and one PDF whose pages stay vectors. Then the same
// for photo compositions (raster pages only). Prints times, sizes and how
// many of the source's words pdftotext finds in each output.
// Usage: bench_pdf_document <source.pdf> <out dir> [photo pages]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decode/pdf_document.hpp"
#include "pdf_document_writer.hpp"
#include "pdf_page.hpp"
#include "zip_writer.hpp"

using namespace rtv::media;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

/** This process's CPU time: the machine is shared, so wall time alone says little. */
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/** A strip like the programme's: coloured logos on white, a thin rule above. */
OwnedRaster make_strip(std::uint32_t width, std::uint32_t height) {
  OwnedRaster s{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255)};
  const std::uint8_t colours[5][3] = {{200, 30, 40}, {20, 90, 170}, {240, 170, 0}, {0, 130, 70}, {90, 90, 90}};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = s.rgba.data() + (std::size_t(y) * width + x) * 4;
      const std::uint32_t logo = x * 5 / width, lx = x % (width / 5), cx = width / 10;
      const double dx = double(lx) - cx, dy = double(y) - height / 2.0;
      if (y < 3) p[0] = p[1] = p[2] = 60;
      else if (dx * dx / (cx * cx * 0.5) + dy * dy / (height * height * 0.12) < 1)
        for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(colours[logo][i] * (0.8 + 0.2 * y / height));
    }
  return s;
}

/** The composition of "original" format with the strip inside at the bottom: the page raster with the strip over its last rows. */
void draw_strip_over(OwnedRaster& comp, const OwnedRaster& strip) {
  const std::uint32_t top = comp.height - strip.height;
  for (std::uint32_t y = 0; y < strip.height; ++y)
    std::copy_n(strip.rgba.data() + std::size_t(y) * strip.width * 4, strip.width * 4,
                comp.rgba.data() + (std::size_t(top) + y) * comp.width * 4);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::set<std::string> words_of(const std::string& command) {
  std::set<std::string> words;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buf[65536];
  for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p.get())) > 0;) text.append(buf, n);
  std::istringstream in(text);
  for (std::string w; in >> w;)
    if (w.size() >= 4) words.insert(w);
  return words;
}

std::size_t found(const std::set<std::string>& wanted, const std::set<std::string>& got) {
  return std::count_if(wanted.begin(), wanted.end(), [&](const std::string& w) { return got.count(w) > 0; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <source.pdf> <out dir> [photo pages]\n", argv[0]);
    return 2;
  }
  const std::string source_path = argv[1], out_dir = argv[2];
  const int photo_pages = argc > 3 ? std::atoi(argv[3]) : 50;
  const std::string bytes = read_file(source_path);
  const std::span<const std::uint8_t> source_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());

  auto decoder = PdfDocument::open(source_bytes);
  if (!decoder) {
    std::fprintf(stderr, "cannot open %s\n", source_path.c_str());
    return 1;
  }
  const int pages = decoder->page_count();
  const RasterSize first = *decoder->raster_size(1);
  const OwnedRaster strip = make_strip(first.width, first.width * 3 / 20);

  // Each page decoded and composed as the page does for either path.
  auto compose = [&](int page) {
    const RasterSize size = *decoder->raster_size(page);
    OwnedRaster comp{size.width, size.height, std::vector<std::uint8_t>(size.rgba_bytes())};
    if (!decoder->render_into(page, comp.rgba)) std::abort();
    if (size.width == strip.width && size.height > strip.height) draw_strip_over(comp, strip);
    return comp;
  };

  // Today: one-page PDFs of the rasters in an archive.
  auto t0 = Clock::now();
  double c0 = cpu_seconds();
  VectorSink archive;
  {
    ZipWriter zip(archive);
    for (int page = 1; page <= pages; ++page) {
      const OwnedRaster comp = compose(page);
      VectorSink one;
      encode_pdf_page(comp.view(), StripEdge::bottom, std::nullopt, one);
      zip.add("02-01-25(" + std::to_string(page) + ").pdf", one.data, std::time(nullptr));
    }
    zip.finish();
  }
  const double archive_s = seconds_since(t0), archive_cpu = cpu_seconds() - c0;
  save(out_dir + "/raster-archive.zip", archive.data);

  // One PDF, the pages kept as vectors under the shared strip. As the page
  // does it: a page's composition is opaque, so only its size goes with the
  // vectors, and the page is rasterised and composed only when they fail.
  t0 = Clock::now();
  c0 = cpu_seconds();
  VectorSink single;
  int vector_pages = 0;
  double compose_s = 0;
  {
    const auto source = VectorSource::open(source_bytes);
    auto writer = PdfDocumentWriter::open(single, strip.view(), false).value();
    for (int page = 1; page <= pages; ++page) {
      const RasterSize size = *decoder->raster_size(page);
      const double w = size.width, h = size.height;
      PdfPageItem item{RasterView{}, StripEdge::bottom,
                       VectorPhoto{source, page, PhotoDraw{w, h, 0, 0, w, h, 0, 0, w, h},
                                   StripDraw{0, h - strip.height, double(strip.width), double(strip.height), false},
                                   RasterView{}},
                       PixelSize{size.width, size.height}};
      const PageOutcome outcome = writer.add_page(item).value();
      if (!outcome.written) {
        const auto tc = Clock::now();
        const OwnedRaster comp = compose(page);
        compose_s += seconds_since(tc);
        item.composition = comp.view();
        writer.add_page(item);
      }
      vector_pages += outcome.vector;
    }
    writer.finish();
  }
  const double single_s = seconds_since(t0), single_cpu = cpu_seconds() - c0;
  const std::string single_path = out_dir + "/vector-single.pdf";
  save(single_path, single.data);

  const auto source_words = words_of("pdftotext '" + source_path + "' - 2>/dev/null");
  const auto single_words = words_of("pdftotext '" + single_path + "' - 2>/dev/null");

  std::printf("source: %s, %d pages, raster %ux%u per page, strip %ux%u\n", source_path.c_str(), pages, first.width,
              first.height, strip.width, strip.height);
  std::printf("%-34s %9s %9s %9s %s\n", "output", "wall s", "CPU s", "MB", "words of the source found by pdftotext");
  std::printf("%-34s %9.2f %9.2f %9.2f %zu of %zu\n", "raster pages, ZIP of one-page PDFs", archive_s, archive_cpu,
              archive.data.size() / 1e6, std::size_t(0), source_words.size());
  std::printf("%-34s %9.2f %9.2f %9.2f %zu of %zu (%d of %d pages vector)\n", "one PDF, vector pages", single_s,
              single_cpu, single.data.size() / 1e6, found(source_words, single_words), source_words.size(),
              vector_pages, pages);
  std::printf("  of which rasterising and composing pages that fell back to rasters: %.2f s\n", compose_s);
  std::printf("size ratio one PDF / archive: 1/%.1f\n", double(archive.data.size()) / single.data.size());

  // Photo compositions: raster pages only, the writer against the archive path.
  if (photo_pages > 0) {
    OwnedRaster photo{1440, 1080, std::vector<std::uint8_t>(1440u * 1080 * 4)};
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < photo.rgba.size(); i += 4) {
      const std::size_t x = (i / 4) % 1440, y = (i / 4) / 1440;
      for (int c = 0; c < 3; ++c) photo.rgba[i + c] = std::uint8_t((x * (c + 1) / 8 + y / (c + 2) + rng() % 24) & 0xff);
      photo.rgba[i + 3] = 255;
    }
    t0 = Clock::now();
    c0 = cpu_seconds();
    VectorSink zipped;
    {
      ZipWriter zip(zipped);
      for (int i = 0; i < photo_pages; ++i) {
        VectorSink one;
        encode_pdf_page(photo.view(), StripEdge::bottom, std::nullopt, one);
        zip.add(std::to_string(i) + ".pdf", one.data, std::time(nullptr));
      }
      zip.finish();
    }
    const double zip_s = seconds_since(t0), zip_cpu = cpu_seconds() - c0;
    t0 = Clock::now();
    c0 = cpu_seconds();
    VectorSink doc;
    {
      auto writer = PdfDocumentWriter::open(doc, std::nullopt, false, false).value();
      for (int i = 0; i < photo_pages; ++i) writer.add_page({photo.view(), StripEdge::bottom, std::nullopt});
      writer.finish();
    }
    const double doc_s = seconds_since(t0), doc_cpu = cpu_seconds() - c0;
    std::printf("%d photo compositions 1440x1080 (encoding only): archive %.2f s (CPU %.2f s) %.1f MB, "
                "one PDF %.2f s (CPU %.2f s) %.1f MB\n",
                photo_pages, zip_s, zip_cpu, zipped.data.size() / 1e6, doc_s, doc_cpu, doc.data.size() / 1e6);
  }
  return 0;
}

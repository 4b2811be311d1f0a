// The libraries alone, for the decoding benchmark: libheif decoding the
// primary image of a HEIC to RGBA, and poppler rasterising page 1 of a PDF at
// 144 dpi, each timed in-process (no file writing, no start-up). Also the
// media module doing the same, to separate its own costs (colour, copies).
// Prints one JSON line of medians in milliseconds.
#include <libheif/heif.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "decode/heic_decoder.hpp"
#include "decode/pdf_document.hpp"

namespace {

std::vector<std::uint8_t> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: media_decode_reference <file.heic> <file.pdf> [runs]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const auto heic = read_all(argv[1]);
  const auto pdf = read_all(argv[2]);

  const double libheif = median_ms(runs, [&] {
    heif_context* ctx = heif_context_alloc();
    heif_context_read_from_memory_without_copy(ctx, heic.data(), heic.size(), nullptr);
    heif_image_handle* h = nullptr;
    heif_context_get_primary_image_handle(ctx, &h);
    heif_image* img = nullptr;
    heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    heif_image_release(img);
    heif_image_handle_release(h);
    heif_context_free(ctx);
  });
  const double module_heic = median_ms(runs, [&] {
    auto image = rtv::media::HeicImage::open(heic);
    std::vector<std::uint8_t> rgba(image->size().rgba_bytes());
    (void)image->decode_into(rgba);
  });
  const double poppler = median_ms(runs, [&] {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(pdf.data()), int(pdf.size())));
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer r;
    r.set_render_hints(poppler::page_renderer::antialiasing);
    r.set_paper_color(0xffffffff);
    auto image = r.render_page(page.get(), 144, 144);
  });
  const double module_pdf = median_ms(runs, [&] {
    auto doc = rtv::media::PdfDocument::open(pdf);
    std::vector<std::uint8_t> rgba(doc->raster_size(1)->rgba_bytes());
    (void)doc->render_into(1, rgba);
  });
  std::printf("{\"libheif\":%.1f,\"moduleHeic\":%.1f,\"poppler\":%.1f,\"modulePdf\":%.1f}\n", libheif, module_heic, poppler,
              module_pdf);
  return 0;
}

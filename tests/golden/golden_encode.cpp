// Encodes the golden fixture with the engine's encoders, as the engine's
// sinks do for the page: a PNG, the one-page PDF (shadow cast here) and a ZIP
// of both under the fixture's entry names. tests/golden/encoders.test.ts
// runs it and holds the files against the page's own encoders.
//   golden_encode <fixture.json> <output folder>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "byte_sink.hpp"
#include "pdf_page.hpp"
#include "png_encoder.hpp"
#include "zip_writer.hpp"

namespace fs = std::filesystem;
using namespace rtv::media;

namespace {

OwnedRaster raster(const nlohmann::json& r) {
  OwnedRaster out{r.at("width").get<std::uint32_t>(), r.at("height").get<std::uint32_t>(), {}};
  for (const auto& row : r.at("rgba"))
    for (const auto& v : row) out.rgba.push_back(v.get<std::uint8_t>());
  return out;
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/** Stops the program at an encoder's failure. */
template <class T>
void ok(const rtv::Result<T>& result, const char* what) {
  if (result) return;
  std::fprintf(stderr, "golden_encode: %s: %s\n", what, result.error().detail.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: golden_encode <fixture.json> <output folder>\n");
    return 2;
  }
  try {
    const auto fixture = nlohmann::json::parse(std::ifstream(argv[1]));
    const fs::path out = argv[2];
    const OwnedRaster composition = raster(fixture.at("composition"));
    const OwnedRaster strip = raster(fixture.at("strip"));
    const StripEdge edge = fixture.at("edge") == "top" ? StripEdge::top : StripEdge::bottom;

    std::map<std::string, std::vector<std::uint8_t>> files;
    VectorSink png;
    ok(encode_png(composition.view(), png), "PNG");
    files["png"] = png.data;
    VectorSink pdf;
    ok(encode_pdf_page(composition.view(), edge, strip.view(), pdf), "PDF");
    files["pdf"] = pdf.data;

    VectorSink zip;
    ZipWriter archive(zip);
    for (const auto& entry : fixture.at("entries"))
      ok(archive.add(entry.at("name").get<std::string>(), files.at(entry.at("format").get<std::string>()), 1709650800), "ZIP");
    ok(archive.finish(), "ZIP");
    files["zip"] = zip.data;

    for (const auto& [format, bytes] : files) write(out / ("native." + format), bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "golden_encode: %s\n", e.what());
    return 1;
  }
  return 0;
}

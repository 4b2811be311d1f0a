#include "pdf_page.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "encode_error.hpp"
#include "flate.hpp"

// A single page with two images needs a handful of objects; they are written
// here directly. The PDF libraries at hand (cairo's PDF surface, libharu)
// recompress every image with zlib's default level and no predictor (several
// times slower here) and cannot take streams compressed beforehand.
namespace rtv::media {
namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

class Writer {
public:
  explicit Writer(ByteSink& out) : out_(out), start_(out.position()) {}

  void text(const std::string& s) { out_.write({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }
  void bytes(std::span<const std::uint8_t> b) { out_.write(b); }

  /** Starts object `id` (1-based, in order). */
  void begin(int id) {
    if (static_cast<std::size_t>(id) != offsets_.size() + 1) throw EncodeError(kShadowFailed, "PDF: objetos fuera de orden");
    offsets_.push_back(out_.position() - start_);
    text(std::to_string(id) + " 0 obj\n");
  }

  void stream_object(int id, const std::string& dict, std::span<const std::uint8_t> data) {
    begin(id);
    text("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
    bytes(data);
    text("\nendstream\nendobj\n");
  }

  void finish(int root) {
    const std::uint64_t xref = out_.position() - start_;
    std::string t = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char line[24];
    for (auto off : offsets_) {
      std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(off));
      t += line;
    }
    t += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    text(t);
  }

private:
  ByteSink& out_;
  std::uint64_t start_;
  std::vector<std::uint64_t> offsets_;
};

struct ImageStreams {
  std::uint32_t width, height;
  std::vector<std::uint8_t> colour;
  std::vector<std::uint8_t> alpha;  // empty when opaque
};

ImageStreams image_streams(const RasterView& r, bool keep_alpha) {
  ImageStreams s{r.width, r.height, {}, {}};
  s.colour = zlib_compress_image_rows(r.rgba, r.width, r.height, 0, 3, RowFilter::adaptive);
  if (keep_alpha) s.alpha = zlib_compress_image_rows(r.rgba, r.width, r.height, 3, 1, RowFilter::adaptive);
  return s;
}

std::string image_dict(std::uint32_t w, std::uint32_t h, const char* space, int colours, int smask_id) {
  std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                  " /ColorSpace /" + space + " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15"
                  " /Colors " + std::to_string(colours) + " /BitsPerComponent 8 /Columns " + std::to_string(w) + " >>";
  if (smask_id > 0) d += " /SMask " + std::to_string(smask_id) + " 0 R";
  return d;
}

/** Draws image `name` into `rect` (top-left page coordinates). */
std::string draw(const std::string& name, const PdfRect& rect) {
  return "q " + number(rect.width) + " 0 0 " + number(rect.height) + " " + number(rect.x) + " " +
         number(kA4Height - rect.y - rect.height) + " cm /" + name + " Do Q\n";
}

}  // namespace

PdfPlacement write_pdf_page(const RasterView& shadowed, const std::optional<RasterView>& strip, ByteSink& out) {
  if (!raster_valid(shadowed)) throw EncodeError(kShadowFailed, "PDF: sombra no válida");
  if (strip && !raster_valid(*strip)) throw EncodeError(kStripFailed, "PDF: faldón no válido");
  const auto placement = pdf_placement({shadowed.width, shadowed.height},
                                       strip ? std::optional<PixelSize>({strip->width, strip->height}) : std::nullopt);
  // The shadow's margin is transparent: its soft mask is always kept.
  const ImageStreams image = image_streams(shadowed, true);
  std::optional<ImageStreams> header;
  if (strip) header = image_streams(*strip, !raster_opaque(*strip));

  std::string content;
  // Named as other PDF writers name images (I1, I2, ...), which readers of the
  // page's drawing operators expect.
  if (header) content += draw("I2", *placement.header);
  content += draw("I1", placement.image);

  // Objects: 1 catalog, 2 pages, 3 page, 4 content, 5 image, 6 its mask, then the strip and its mask.
  const int strip_id = 7;
  const int strip_mask_id = header && !header->alpha.empty() ? 8 : 0;
  Writer w(out);
  w.text("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  w.begin(1);
  w.text("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  w.begin(2);
  w.text("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  w.begin(3);
  w.text("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(kA4Width) + " " + number(kA4Height) +
         "] /Resources << /XObject << /I1 5 0 R" + (header ? " /I2 7 0 R" : "") +
         " >> >> /Contents 4 0 R >>\nendobj\n");
  w.stream_object(4, "", {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  w.stream_object(5, image_dict(image.width, image.height, "DeviceRGB", 3, 6), image.colour);
  w.stream_object(6, image_dict(image.width, image.height, "DeviceGray", 1, 0), image.alpha);
  if (header) {
    w.stream_object(strip_id, image_dict(header->width, header->height, "DeviceRGB", 3, strip_mask_id), header->colour);
    if (strip_mask_id) w.stream_object(strip_mask_id, image_dict(header->width, header->height, "DeviceGray", 1, 0), header->alpha);
  }
  w.finish(1);
  return placement;
}

PdfPlacement encode_pdf_page(const RasterView& composition, StripEdge edge, const std::optional<RasterView>& strip,
                             ByteSink& out) {
  const OwnedRaster shadowed = shadow_raster(composition, edge);
  return write_pdf_page(shadowed.view(), strip, out);
}

}  // namespace rtv::media

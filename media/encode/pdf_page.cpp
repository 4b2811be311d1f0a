/*
 * Writes a PDF by hand into a ByteSink: open() emits the head, the catalog and the strip, each
 * added page appends its content, image and page objects, and finish() writes the page tree, the
 * cross-reference table and the trailer. Pixels become Flate streams in the prepare functions,
 * which touch no writer state; add_prepared then lays them out and writes them in call order.
 * Object numbers are reserved before their objects are written, so one object can name another
 * that comes later. The writer's State remembers page numbers and shadows already written, and
 * finish() needs at least one page.
 */
#include "pdf_page.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flate.hpp"

// A single page with two images needs a handful of objects; they are written
// here directly. The PDF libraries at hand (cairo's PDF surface, libharu)
// recompress every image with zlib's default level and no predictor (several
// times slower here) and cannot take streams compressed beforehand.
namespace rtv::media {
namespace {

// Four decimals with the trailing zeros and a bare point taken off: 28.5000 gives 28.5. The zero
// loop stops at the point, so 100.0000 gives 100 and not 1. A tiny negative value that rounds to
// -0.0000 comes out as 0.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Keeps the first failure, as cairo does: every later write does nothing, and
// callers look at `status()` once a step is written.
class Writer {
public:
  explicit Writer(ByteSink& out) : out_(out), start_(out.position()) {}

  void text(const std::string& s) { bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }
  void bytes(std::span<const std::uint8_t> b) {
    if (failure_) return;
    if (auto written = out_.write(b); !written) failure_ = written.error();
  }
  void failed(Failure failure) {
    if (!failure_) failure_ = std::move(failure);
  }
  Result<void> status() const {
    if (failure_) return Error(*failure_);
    return {};
  }

  /** A fresh object number. */
  int reserve() {
    // Numbers start at 1, so object `id` keeps its offset at offsets_[id - 1], and 0 is free to
    // mean "no object".
    offsets_.push_back(kUnwritten);
    return int(offsets_.size());
  }

  /** Starts object `id`, reserved before. */
  void begin(int id) {
    // Refuses a number never reserved and one already begun; a second begin would replace the
    // offset the table needs.
    if (id < 1 || std::size_t(id) > offsets_.size() || offsets_[id - 1] != kUnwritten)
      return failed(Failure(FailureCode::shadow_failed, "PDF: object not reserved"));
    offsets_[id - 1] = out_.position() - start_;
    text(std::to_string(id) + " 0 obj\n");
  }

  void stream_object(int id, const std::string& dict, std::span<const std::uint8_t> data) {
    begin(id);
    // /Length counts the data alone; the newline written before endstream is not part of it.
    text("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
    bytes(data);
    text("\nendstream\nendobj\n");
  }

  void finish(int root) {
    // Taken before the table is written, because startxref must give the offset of the word xref
    // itself.
    const std::uint64_t xref = out_.position() - start_;
    // Object 0 heads the free list and has an entry of its own, so 8 objects give "0 9" here and
    // /Size 9 in the trailer.
    std::string t = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (auto off : offsets_) {
      // A reserved number that was never begun has no offset to list. The table is still only in
      // `t`, so none of it has gone out.
      if (off == kUnwritten) return failed(Failure(FailureCode::shadow_failed, "PDF: object never written"));
      // Each entry must be exactly 20 bytes, as readers find entries by multiplying; the space
      // before the newline makes up the two-byte line end.
      std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(off));
      t += line;
    }
    t += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    text(t);
  }

private:
  // Marks a number as reserved but not begun; no real offset gets this large.
  static constexpr std::uint64_t kUnwritten = ~std::uint64_t{0};
  ByteSink& out_;
  // Where the sink stood at construction. Offsets are counted from here, so they hold even if the
  // sink already had bytes in it.
  std::uint64_t start_;
  std::vector<std::uint64_t> offsets_;
  std::optional<Failure> failure_;
};

struct ImageStreams {
  std::uint32_t width, height;
  std::vector<std::uint8_t> colour;
  std::vector<std::uint8_t> alpha;  // empty when opaque
};

// PDF keeps transparency in a separate grey image, so channels 0 to 2 and channel 3 are compressed
// as two streams. Without `keep_alpha` the alpha stays empty, which callers read as "no mask".
Result<ImageStreams> image_streams(const RasterView& r, bool keep_alpha) {
  ImageStreams s{r.width, r.height, {}, {}};
  auto colour = zlib_compress_image_rows(r.rgba, r.width, r.height, 0, 3, RowFilter::adaptive);
  if (!colour) return Error(colour.error());
  s.colour = std::move(*colour);
  if (keep_alpha) {
    auto alpha = zlib_compress_image_rows(r.rgba, r.width, r.height, 3, 1, RowFilter::adaptive);
    if (!alpha) return Error(alpha.error());
    s.alpha = std::move(*alpha);
  }
  return s;
}

// The parameters must describe the stream as it was filtered: predictor 15 means PNG row filters,
// with a filter byte before each row. A DeviceRGB row of 100 pixels is thus 301 bytes once
// inflated. An `smask_id` of 0 leaves the mask out.
std::string image_dict(std::uint32_t w, std::uint32_t h, const char* space, int colours, int smask_id) {
  std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                  " /ColorSpace /" + space + " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15"
                  " /Colors " + std::to_string(colours) + " /BitsPerComponent 8 /Columns " + std::to_string(w) + " >>";
  if (smask_id > 0) d += " /SMask " + std::to_string(smask_id) + " 0 R";
  return d;
}

/** Draws image `name` into `rect` (top-left page coordinates). */
std::string draw(const std::string& name, const PdfRect& rect) {
  // An image fills a unit square, which the matrix stretches to the rect. PDF's y runs up from the
  // bottom, so a rect at y 50 with height 200 has its lower edge at kA4Height - 250. q and Q keep
  // the matrix from carrying over to the next image.
  return "q " + number(rect.width) + " 0 0 " + number(rect.height) + " " + number(rect.x) + " " +
         number(kA4Height - rect.y - rect.height) + " cm /" + name + " Do Q\n";
}

}  // namespace

struct RasterPdfWriter::State {
  Writer w;
  // The strip's size in pixels, kept so that each page reserves the same header space; `strip_id`
  // is read only when this is set.
  std::optional<PixelSize> header;
  int pages_id = 0, strip_id = 0;
  // Object numbers of the finished pages, in page order, for the tree written last.
  std::vector<int> kids;
  bool finished = false;
  // Shadows written once for the pages of a size and edge; a batch's pages mostly share one.
  struct Shadow {
    std::uint32_t width, height;
    StripEdge edge;
    int id;
  };
  std::vector<Shadow> shadows;
  explicit State(ByteSink& out) : w(out) {}

  // Gives the object number of the shadow for this size and edge, writing it on first use. A
  // failed write is not reported here: the writer holds on to it and add_prepared checks status()
  // before it counts the page.
  Result<int> shadow(std::uint32_t width, std::uint32_t height, StripEdge edge) {
    for (const Shadow& s : shadows)
      if (s.width == width && s.height == height && s.edge == edge) return s.id;
    const auto shadow = opaque_shadow_only(width, height, edge);
    if (!shadow) return Error(shadow.error());
    // The alpha is needed, as it holds the whole shape of the shadow; the colour is plain black.
    const auto made = image_streams(shadow->view(), true);
    if (!made) return Error(made.error());
    const ImageStreams& streams = *made;
    // Both numbers are taken first because the image's dictionary names the mask, which is written
    // after it.
    const int id = w.reserve(), mask_id = w.reserve();
    w.stream_object(id, image_dict(streams.width, streams.height, "DeviceRGB", 3, mask_id), streams.colour);
    w.stream_object(mask_id, image_dict(streams.width, streams.height, "DeviceGray", 1, 0), streams.alpha);
    shadows.push_back({width, height, edge, id});
    return id;
  }
};

RasterPdfWriter::RasterPdfWriter(ByteSink& out) : state_(std::make_unique<State>(out)) {}
// Defaulted here, where State is complete, since unique_ptr must be able to delete it. A
// moved-from writer has no State, so it may only be assigned to or destroyed.
RasterPdfWriter::RasterPdfWriter(RasterPdfWriter&&) noexcept = default;
RasterPdfWriter& RasterPdfWriter::operator=(RasterPdfWriter&&) noexcept = default;

Result<RasterPdfWriter> RasterPdfWriter::open(ByteSink& out, const std::optional<RasterView>& strip) {
  // Checked before the sink gets its first byte.
  if (strip && !raster_valid(*strip)) return fail(FailureCode::strip_failed, "PDF: invalid strip");
  RasterPdfWriter writer(out);
  State& st = *writer.state_;
  // The comment line of bytes above 127 tells transfer tools that the file is binary.
  st.w.text("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  // Must be the first number reserved: finish() names object 1 as the root.
  const int catalog = st.w.reserve();
  // Only reserved here, as each page names it as parent; its object waits for finish(), when the
  // pages are known.
  st.pages_id = st.w.reserve();
  st.w.begin(catalog);
  st.w.text("<< /Type /Catalog /Pages " + std::to_string(st.pages_id) + " 0 R >>\nendobj\n");
  if (strip) {
    // One copy of the header serves every page.
    const auto streams = image_streams(*strip, !raster_opaque(*strip));
    if (!streams) return Error(streams.error());
    const ImageStreams& header = *streams;
    st.header = PixelSize{strip->width, strip->height};
    st.strip_id = st.w.reserve();
    const int mask_id = header.alpha.empty() ? 0 : st.w.reserve();
    st.w.stream_object(st.strip_id, image_dict(header.width, header.height, "DeviceRGB", 3, mask_id), header.colour);
    if (mask_id) st.w.stream_object(mask_id, image_dict(header.width, header.height, "DeviceGray", 1, 0), header.alpha);
  }
  if (auto written = st.w.status(); !written) return Error(written.error());
  return writer;
}

RasterPdfWriter::~RasterPdfWriter() = default;

int RasterPdfWriter::pages() const { return int(state_->kids.size()); }

namespace {

Result<PreparedRasterPage> prepare_shadowed(const RasterView& shadowed) {
  if (!raster_valid(shadowed)) return fail(FailureCode::shadow_failed, "PDF: invalid shadow");
  // The shadow's margin is transparent: its soft mask is always kept.
  auto image = image_streams(shadowed, true);
  if (!image) return Error(image.error());
  return PreparedRasterPage{image->width, image->height, std::move(image->colour), std::move(image->alpha)};
}

}  // namespace

Result<PreparedRasterPage> prepare_raster_page(const RasterView& composition, StripEdge edge) {
  // Validity comes first because raster_opaque reads `size` bytes. An invalid composition falls
  // through to shadow_raster, which rejects it.
  if (raster_valid(composition) && raster_opaque(composition)) {
    PreparedRasterPage page{composition.width, composition.height, {}, {}, true, edge};
    auto image = image_streams(composition, false);
    if (!image) return Error(image.error());
    page.colour = std::move(image->colour);
    return page;
  }
  const auto shadowed = shadow_raster(composition, edge);
  if (!shadowed) return Error(shadowed.error());
  return prepare_shadowed(shadowed->view());
}

Result<PdfPlacement> RasterPdfWriter::add_prepared(const PreparedRasterPage& image) {
  State& st = *state_;
  if (st.finished) return fail(FailureCode::image_failed, "PDF: document already finished");
  // Only a page drawn over a shared shadow may lack alpha; for the others it carries the shadow
  // and becomes the mask.
  if (image.width == 0 || image.height == 0 || image.colour.empty() || (image.alpha.empty() && !image.over_shadow))
    return fail(FailureCode::shadow_failed, "PDF: invalid shadow");
  // The layout works on the size with margins in both cases, so an opaque photo lands where its
  // shadowed copy would.
  const PixelSize shadowed = image.over_shadow ? PixelSize{image.width + 2 * kShadowMargin, image.height + 2 * kShadowMargin}
                                               : PixelSize{image.width, image.height};
  const auto placement = pdf_placement(shadowed, st.header);
  int shadow_id = 0;
  if (image.over_shadow) {
    // Done before this page reserves its numbers, so a shadow that can't be made leaves none
    // unwritten, which finish() would refuse.
    const auto shadow = st.shadow(image.width, image.height, image.edge);
    if (!shadow) return Error(shadow.error());
    shadow_id = *shadow;
  }

  std::string content;
  // Named as other PDF writers name images (I1, I2, ...), which readers of the
  // page's drawing operators expect; the photo over a shared shadow is P1.
  if (st.header) content += draw("I2", *placement.header);
  // Later images paint over earlier ones, so the shadow must come before the photo.
  content += draw("I1", placement.image);
  if (image.over_shadow) {
    // One scale serves both axes because the layout keeps the aspect ratio. If 1100 shadowed
    // pixels span 550 points, `s` is 0.5 and the photo starts kShadowMargin / 2 points inside the
    // shadow's corner.
    const double s = placement.image.width / shadowed.width;  // points per composition pixel
    content += draw("P1", {placement.image.x + kShadowMargin * s, placement.image.y + kShadowMargin * s, image.width * s,
                           image.height * s});
  }

  // All numbers are taken before the first object goes out, since the page dictionary is written
  // first and names the rest.
  const int page = st.w.reserve(), contents = st.w.reserve(), image_id = st.w.reserve();
  const int mask_id = image.over_shadow ? 0 : st.w.reserve();
  const std::string images = image.over_shadow
                                 ? "/I1 " + std::to_string(shadow_id) + " 0 R /P1 " + std::to_string(image_id) + " 0 R"
                                 : "/I1 " + std::to_string(image_id) + " 0 R";
  st.w.begin(page);
  st.w.text("<< /Type /Page /Parent " + std::to_string(st.pages_id) + " 0 R /MediaBox [0 0 " + number(kA4Width) + " " +
            number(kA4Height) + "] /Resources << /XObject << " + images +
            (st.header ? " /I2 " + std::to_string(st.strip_id) + " 0 R" : "") + " >> >> /Contents " +
            std::to_string(contents) + " 0 R >>\nendobj\n");
  st.w.stream_object(contents, "", {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  st.w.stream_object(image_id, image_dict(image.width, image.height, "DeviceRGB", 3, mask_id), image.colour);
  if (mask_id) st.w.stream_object(mask_id, image_dict(image.width, image.height, "DeviceGray", 1, 0), image.alpha);
  if (auto written = st.w.status(); !written) return Error(written.error());
  // Reached only when all writes so far succeeded, so a failed page never enters the tree or the
  // count.
  st.kids.push_back(page);
  return placement;
}

Result<PdfPlacement> RasterPdfWriter::add_shadowed(const RasterView& shadowed) {
  // add_prepared checks this too; asking here spares compressing an image that would be refused.
  if (state_->finished) return fail(FailureCode::image_failed, "PDF: document already finished");
  const auto prepared = prepare_shadowed(shadowed);
  if (!prepared) return Error(prepared.error());
  return add_prepared(*prepared);
}

Result<PdfPlacement> RasterPdfWriter::add_page(const RasterView& composition, StripEdge edge) {
  if (state_->finished) return fail(FailureCode::image_failed, "PDF: document already finished");
  const auto prepared = prepare_raster_page(composition, edge);
  if (!prepared) return Error(prepared.error());
  return add_prepared(*prepared);
}

Result<void> RasterPdfWriter::finish() {
  State& st = *state_;
  if (st.finished) return {};
  if (st.kids.empty()) return fail(FailureCode::image_failed, "PDF: document without pages");
  // Set before writing, so no page can be added after the tree has begun.
  st.finished = true;
  std::string kids;
  for (int k : st.kids) kids += std::to_string(k) + " 0 R ";
  st.w.begin(st.pages_id);
  st.w.text("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(st.kids.size()) + " >>\nendobj\n");
  // 1 is the catalog, the first number open() reserves.
  st.w.finish(1);
  return st.w.status();
}

Result<PdfPlacement> write_pdf_page(const RasterView& shadowed, const std::optional<RasterView>& strip, ByteSink& out) {
  // Checked ahead of open(), so a bad raster leaves the sink untouched.
  if (!raster_valid(shadowed)) return fail(FailureCode::shadow_failed, "PDF: invalid shadow");
  auto writer = RasterPdfWriter::open(out, strip);
  if (!writer) return Error(writer.error());
  const auto placement = writer->add_shadowed(shadowed);
  if (!placement) return placement;
  if (auto finished = writer->finish(); !finished) return Error(finished.error());
  return placement;
}

// Unlike add_page, this bakes the shadow into a single image with a mask even when the composition
// is opaque.
Result<PdfPlacement> encode_pdf_page(const RasterView& composition, StripEdge edge,
                                     const std::optional<RasterView>& strip, ByteSink& out) {
  const auto shadowed = shadow_raster(composition, edge);
  if (!shadowed) return Error(shadowed.error());
  return write_pdf_page(shadowed->view(), strip, out);
}

}  // namespace rtv::media

// Decoding for the page: HEIC photos and PDF pages. Each heavy step runs on a
// worker thread; pixels are written straight into an ArrayBuffer the page
// allocated after asking for the size, so nothing big is copied on the web
// process's main thread.
//
//   heicOpen({bytes, name}, done(error, {id, width, height}))
//   heicDecode({heic, pixels}, done(error))       pixels: width × height × 4 bytes; the id is
//                                                 let go once a decode starts
//   pdfOpen({bytes}, done(error, {id, pages}))
//   pdfPageSize({pdf, page}, done(error, {width, height}))
//   pdfRender({pdf, page, pixels}, done(error))    pixels: the size pdfPageSize answered
//   release({id})                                  a HEIC or a PDF; an unknown id changes nothing
//
// HEIC pictures and PDF documents share one table, so an id names one of them.
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "decode/heic_decoder.hpp"
#include "decode/pdf_document.hpp"
#include "handle_table.hpp"
#include "webext_functions.hpp"

namespace rtv::webext {
namespace {


struct HeicSource {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // libheif reads from these while decoding
  std::shared_ptr<const media::HeicImage> image;
  media::RasterSize size;
  std::string name;
};

struct PdfSource {
  std::shared_ptr<media::PdfDocument> document;
  std::int32_t pages = 0;
  // Raster sizes pdfPageSize answered: a render's pixels are checked against them before it starts.
  std::shared_ptr<std::map<std::int32_t, media::RasterSize>> measured;
};

// Main thread only. A job holds its own copies, so a release while it runs
// frees the source when the job is over, on the main thread.
engine::HandleTable<std::variant<HeicSource, PdfSource>> sources;

template <typename T>
const T* source(std::uint32_t id) {
  auto* found = sources.find(id);
  return found ? std::get_if<T>(found) : nullptr;
}

JSCValue* object_with(JSCContext* ctx, std::initializer_list<std::pair<const char*, double>> fields) {
  JSCValue* o = jsc_value_new_object(ctx, nullptr, nullptr);
  for (const auto& [key, number] : fields) {
    JSCValue* n = jsc_value_new_number(ctx, number);
    jsc_value_object_set_property(o, key, n);
    g_object_unref(n);
  }
  return o;
}

JobOutcome failed(const Failure& f, const std::string& name = {}) { return {page_message(f, name), {}}; }

void heic_open(const Reply& r, engine::HeicOpenArgs a) {
  using Answer = engine::spec::HeicOpenFunction::Answer;
  // Filled on the worker; the id exists only once the picture opened, made on the main thread.
  auto opened = std::make_shared<HeicSource>();
  opened->name = a.name;
  const std::span<const std::uint8_t> source_bytes = a.bytes.data;
  run_job({r.context, r.done, {js_of(a.bytes.owner)}, [opened, source_bytes]() -> JobOutcome {
             auto bytes = std::make_shared<std::vector<std::uint8_t>>(source_bytes.begin(), source_bytes.end());
             opened->bytes = bytes;
             auto image = media::HeicImage::open(*bytes);
             if (!image) return failed(image.error(), opened->name);
             opened->size = image->size();
             opened->image = std::make_shared<const media::HeicImage>(std::move(*image));
             return {std::nullopt, [opened](JSCContext* ctx) {
                       const auto id = sources.add(*opened);
                       return object_with(ctx, {{Answer::kId, double(id)},
                                                {Answer::kWidth, double(opened->size.width)},
                                                {Answer::kHeight, double(opened->size.height)}});
                     }};
           }});
}

void heic_decode(const Reply& r, engine::HeicDecodeArgs a) {
  const auto* heic = source<HeicSource>(a.heic);
  if (!heic || !engine::fits(a.pixels, heic->size.width, heic->size.height)) return r.refuse();
  auto taken = *heic;
  sources.release(a.heic);
  const std::span<std::uint8_t> out = a.pixels.data;
  run_job({r.context, r.done, {js_of(a.pixels.owner)}, [taken, out]() -> JobOutcome {
             auto done = taken.image->decode_into(out);
             if (!done) return failed(done.error(), taken.name);
             return {};
           }});
}

void pdf_open(const Reply& r, engine::PdfOpenArgs a) {
  using Answer = engine::spec::PdfOpenFunction::Answer;
  const std::span<const std::uint8_t> bytes = a.bytes.data;
  // Filled on the worker, put in the table on the main thread.
  auto opened = std::make_shared<PdfSource>();
  run_job({r.context, r.done, {js_of(a.bytes.owner)}, [bytes, opened]() -> JobOutcome {
             auto document = media::PdfDocument::open(bytes);
             if (!document) return failed(document.error());
             opened->document = std::make_shared<media::PdfDocument>(std::move(*document));
             opened->pages = opened->document->page_count();
             opened->measured = std::make_shared<std::map<std::int32_t, media::RasterSize>>();
             return {std::nullopt, [opened](JSCContext* ctx) {
                       const auto id = sources.add(*opened);
                       return object_with(ctx, {{Answer::kId, double(id)}, {Answer::kPages, double(opened->pages)}});
                     }};
           }});
}

// A page the document does not have: pdf.js's own answer, which the page has always shown.
bool outside(const Reply& r, const PdfSource& pdf, std::int32_t page) {
  if (page <= pdf.pages) return false;
  answer_later(r.context, r.done, failed(Failure(FailureCode::pdf_no_page)));
  return true;
}

void pdf_page_size(const Reply& r, engine::PdfPageArgs a) {
  using Answer = engine::spec::PdfPageSizeFunction::Answer;
  const auto* pdf = source<PdfSource>(a.pdf);
  if (!pdf) return r.refuse();
  if (outside(r, *pdf, a.page)) return;
  auto document = pdf->document;
  auto measured = pdf->measured;
  const auto page = a.page;
  run_job({r.context, r.done, {}, [document, measured, page]() -> JobOutcome {
             auto size = document->raster_size(page);
             if (!size) return failed(size.error());
             return {std::nullopt, [measured, page, s = *size](JSCContext* ctx) {
                       (*measured)[page] = s;
                       return object_with(ctx, {{Answer::kWidth, double(s.width)}, {Answer::kHeight, double(s.height)}});
                     }};
           }});
}

void pdf_render(const Reply& r, engine::PdfRenderArgs a) {
  const auto* pdf = source<PdfSource>(a.pdf);
  if (!pdf) return r.refuse();
  if (outside(r, *pdf, a.page)) return;
  auto size = pdf->measured->find(a.page);
  if (size == pdf->measured->end() || !engine::fits(a.pixels, size->second.width, size->second.height))
    return r.refuse();
  auto document = pdf->document;
  const auto page = a.page;
  const std::span<std::uint8_t> out = a.pixels.data;
  run_job({r.context, r.done, {js_of(a.pixels.owner)}, [document, page, out]() -> JobOutcome {
             auto done = document->render_into(page, out);
             if (!done) return failed(done.error());
             return {};
           }});
}

void release(engine::ReleaseArgs a) { sources.release(a.id); }

}  // namespace

std::optional<OpenPdf> find_pdf_document(std::uint32_t id) {
  const auto* pdf = source<PdfSource>(id);
  if (!pdf) return std::nullopt;
  return OpenPdf{pdf->document, pdf->pages};
}

void forget_decode_handles() { sources.clear(); }

void register_decode_functions(FunctionTable& table) {
  table.push_back(exposed<engine::spec::HeicOpenFunction, engine::read_heic_open, heic_open>());
  table.push_back(exposed<engine::spec::HeicDecodeFunction, engine::read_heic_decode, heic_decode>());
  table.push_back(exposed<engine::spec::PdfOpenFunction, engine::read_pdf_open, pdf_open>());
  table.push_back(exposed<engine::spec::PdfPageSizeFunction, engine::read_pdf_page_size, pdf_page_size>());
  table.push_back(exposed<engine::spec::PdfRenderFunction, engine::read_pdf_render, pdf_render>());
  table.push_back(exposed<engine::spec::ReleaseFunction, engine::read_release, release>());
}

}  // namespace rtv::webext

// Decoding for the page: HEIC photos and PDF pages. Each heavy step runs on a
// worker thread; pixels are written straight into an ArrayBuffer the page
// allocated after asking for the size, so nothing big is copied on the web
// process's main thread.
//
//   heicOpen(bytes, name, done(error, {id, width, height}))
//   heicDecode(id, pixels, done(error))        the id is released after it
//   pdfOpen(bytes, done(error, {id, pages}))
//   pdfPageSize(id, page, done(error, {width, height}))
//   pdfRender(id, page, pixels, done(error))
//   release(id)
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "decode/heic_decoder.hpp"
#include "decode/pdf_document.hpp"
#include "webext_functions.hpp"
#include "webext_jobs.hpp"

namespace rtv::webext {
namespace {

using media::DecodeFailure;
using media::failure_message;

struct HeicEntry {
  std::vector<std::uint8_t> bytes;  // libheif reads from these while decoding
  std::optional<media::HeicImage> image;
  std::string name;
};

// Main thread only. Jobs hold their own shared_ptr, so a release while a job
// runs frees the entry when the job is over, on the main thread.
std::map<double, std::shared_ptr<HeicEntry>> heic_entries;
std::map<double, std::shared_ptr<media::PdfDocument>> pdf_documents;
double next_id = 1;

constexpr const char* kBadCall = "Llamada no válida al motor de imágenes.";

bool is_function(JSCValue* v) { return v && jsc_value_is_function(v); }

std::optional<double> number_arg(JSCValue* v) {
  if (!v || !jsc_value_is_number(v)) return std::nullopt;
  return jsc_value_to_double(v);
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

JobOutcome failed(DecodeFailure f, const std::string& name = {}) { return {failure_message(f, name), {}}; }

void heic_open(const Call& c) {
  auto bytes = array_buffer_bytes(c.arg(0));
  JSCValue* name_value = c.arg(1);
  if (!bytes || !name_value || !jsc_value_is_string(name_value) || !is_function(c.arg(2))) return c.fail(kBadCall);
  char* name_text = jsc_value_to_string(name_value);
  std::string name = name_text;
  g_free(name_text);
  const double id = next_id++;
  auto entry = std::make_shared<HeicEntry>();
  entry->name = name;
  heic_entries[id] = entry;
  const std::span<const std::uint8_t> source = *bytes;
  run_job({c.context, c.arg(2), {c.arg(0)}, [entry, source, id]() -> JobOutcome {
             entry->bytes.assign(source.begin(), source.end());
             auto image = media::HeicImage::open(entry->bytes);
             if (!image) return failed(image.error(), entry->name);
             const auto size = image->size();
             entry->image.emplace(std::move(*image));
             return {std::nullopt, [id, size](JSCContext* ctx) {
                       return object_with(ctx, {{"id", id}, {"width", size.width}, {"height", size.height}});
                     }};
           }});
}

void heic_decode(const Call& c) {
  auto id = number_arg(c.arg(0));
  auto pixels = array_buffer_bytes(c.arg(1));
  if (!id || !pixels || !is_function(c.arg(2))) return c.fail(kBadCall);
  auto found = heic_entries.find(*id);
  if (found == heic_entries.end()) return c.fail(kBadCall);
  auto entry = found->second;
  heic_entries.erase(found);
  if (!entry->image) return c.fail(kBadCall);
  const std::span<std::uint8_t> out = *pixels;
  run_job({c.context, c.arg(2), {c.arg(1)}, [entry, out]() -> JobOutcome {
             if (out.size() != entry->image->size().rgba_bytes()) return failed(DecodeFailure::heic_unreadable, entry->name);
             auto done = entry->image->decode_into(out);
             if (!done) return failed(done.error(), entry->name);
             return {};
           }});
}

void pdf_open(const Call& c) {
  auto bytes = array_buffer_bytes(c.arg(0));
  if (!bytes || !is_function(c.arg(1))) return c.fail(kBadCall);
  const double id = next_id++;
  const std::span<const std::uint8_t> source = *bytes;
  // Filled on the worker, moved into the table on the main thread.
  auto slot = std::make_shared<std::shared_ptr<media::PdfDocument>>();
  run_job({c.context, c.arg(1), {c.arg(0)}, [source, id, slot]() -> JobOutcome {
             auto document = media::PdfDocument::open(source);
             if (!document) return failed(document.error());
             *slot = std::make_shared<media::PdfDocument>(std::move(*document));
             const int pages = (*slot)->page_count();
             return {std::nullopt, [id, slot, pages](JSCContext* ctx) {
                       pdf_documents[id] = *slot;
                       return object_with(ctx, {{"id", id}, {"pages", double(pages)}});
                     }};
           }});
}

std::shared_ptr<media::PdfDocument> document_arg(const Call& c) {
  auto id = number_arg(c.arg(0));
  if (!id) return nullptr;
  auto found = pdf_documents.find(*id);
  return found == pdf_documents.end() ? nullptr : found->second;
}

void pdf_page_size(const Call& c) {
  auto document = document_arg(c);
  auto page = number_arg(c.arg(1));
  if (!document || !page || !is_function(c.arg(2))) return c.fail(kBadCall);
  const int number = int(*page);
  run_job({c.context, c.arg(2), {}, [document, number]() -> JobOutcome {
             auto size = document->raster_size(number);
             if (!size) return failed(size.error());
             return {std::nullopt, [s = *size](JSCContext* ctx) {
                       return object_with(ctx, {{"width", s.width}, {"height", s.height}});
                     }};
           }});
}

void pdf_render(const Call& c) {
  auto document = document_arg(c);
  auto page = number_arg(c.arg(1));
  auto pixels = array_buffer_bytes(c.arg(2));
  if (!document || !page || !pixels || !is_function(c.arg(3))) return c.fail(kBadCall);
  const int number = int(*page);
  const std::span<std::uint8_t> out = *pixels;
  run_job({c.context, c.arg(3), {c.arg(2)}, [document, number, out]() -> JobOutcome {
             auto done = document->render_into(number, out);
             if (!done) return failed(done.error());
             return {};
           }});
}

void release(const Call& c) {
  auto id = number_arg(c.arg(0));
  if (!id) return c.fail(kBadCall);
  heic_entries.erase(*id);
  pdf_documents.erase(*id);
}

}  // namespace

std::shared_ptr<media::PdfDocument> find_pdf_document(double id) {
  auto found = pdf_documents.find(id);
  return found == pdf_documents.end() ? nullptr : found->second;
}

void forget_decode_handles() {
  heic_entries.clear();
  pdf_documents.clear();
}

void register_decode_functions(FunctionTable& table) {
  table.push_back({"heicOpen", heic_open});
  table.push_back({"heicDecode", heic_decode});
  table.push_back({"pdfOpen", pdf_open});
  table.push_back({"pdfPageSize", pdf_page_size});
  table.push_back({"pdfRender", pdf_render});
  table.push_back({"release", release});
}

}  // namespace rtv::webext

// PDF documents written into an output the page opened: one PDF for a whole
// batch (a page per item, written as the items finish), a one-page PDF, or a
// one-page PDF as an entry of an archive output (made in memory, added whole
// when finished). Pages of PDF sources the page opened natively (pdfOpen)
// stay vectors: the page names the open document and page instead of sending
// its bytes again.
//
//   pdfDocBegin(outputId, entryName|null, strip|null, stripW, stripH, header, vectorPages, done(error, docId))
//   pdfDocAddPage(docId, composition|null, w, h, edge, vector|null, layers|null, done(error, {written, vector}))
//       edge: "top" | "bottom"; composition: w×h straight RGBA, or null for a vector page (its
//       composition is opaque): {written: false} then asks for the raster because vectors failed.
//       vector: {pdf, page, photo: {rasterWidth, rasterHeight, sx, sy, sw, sh, dx, dy, dw, dh},
//                strip: {x, y, width, height, outside} | null}
//       layers: w×h straight RGBA of the stamp and mark, or null when there are none
//   pdfDocFinish(docId, done(error))     the trailer; then the page commits the output
//   pdfDocDrop(docId)                    a failed or cancelled document; the page abandons the output
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "decode/pdf_document.hpp"
#include "encode/encode_error.hpp"
#include "encode/pdf_document_writer.hpp"
#include "encode/vector_source.hpp"
#include "webext_functions.hpp"
#include "webext_jobs.hpp"
#include "webext_outputs.hpp"

namespace rtv::webext {
namespace {

constexpr const char* kBadCall = "Llamada no válida al motor de imágenes.";
constexpr const char* kSaveFailed = media::kSaveFailed;

struct PdfDoc {
  std::shared_ptr<OpenOutput> output;
  std::optional<std::string> entry;  // an archive entry: the document is made in `buffer`
  media::VectorSink buffer;
  std::unique_ptr<media::PdfDocumentWriter> writer;  // on the output's turn only
  // Sources opened for drawing, one per native document, kept while the document is written.
  std::map<const media::PdfDocument*, std::pair<std::shared_ptr<media::PdfDocument>, std::shared_ptr<media::VectorSource>>>
      sources;
  std::mutex sources_mutex;
};

// Main thread only.
std::map<double, std::shared_ptr<PdfDoc>> docs;
double next_doc = 1;

std::optional<double> number_of(JSCValue* v) {
  if (!v || !jsc_value_is_number(v)) return std::nullopt;
  const double d = jsc_value_to_double(v);
  return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

std::optional<double> property_number(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  auto n = number_of(v);
  if (v) g_object_unref(v);
  return n;
}

bool is_null(JSCValue* v) { return !v || jsc_value_is_null(v) || jsc_value_is_undefined(v); }

std::optional<std::uint32_t> size_of(JSCValue* v) {
  auto n = number_of(v);
  if (!n || *n < 1 || *n > 1'000'000 || *n != std::floor(*n)) return std::nullopt;
  return std::uint32_t(*n);
}

/** w × h straight RGBA from an ArrayBuffer of exactly that size. */
std::optional<media::RasterView> raster_arg(JSCValue* v, std::uint32_t w, std::uint32_t h) {
  auto bytes = array_buffer_bytes(v);
  if (!bytes || bytes->size() != std::size_t(w) * h * 4) return std::nullopt;
  return media::RasterView{bytes->data(), w, h, bytes->size()};
}

struct VectorRequest {
  std::shared_ptr<media::PdfDocument> document;
  int page = 1;
  media::PhotoDraw photo;
  std::optional<media::StripDraw> strip;
};

std::optional<VectorRequest> vector_arg(JSCValue* v) {
  if (!jsc_value_is_object(v)) return std::nullopt;
  VectorRequest r;
  auto pdf = property_number(v, "pdf");
  auto page = property_number(v, "page");
  if (!pdf || !page || *page < 1 || *page > 1e6) return std::nullopt;
  r.document = find_pdf_document(*pdf);
  if (!r.document) return std::nullopt;
  r.page = int(*page);
  JSCValue* photo = jsc_value_object_get_property(v, "photo");
  bool ok = photo && jsc_value_is_object(photo);
  double* fields[] = {&r.photo.raster_width, &r.photo.raster_height, &r.photo.sx, &r.photo.sy, &r.photo.sw,
                      &r.photo.sh, &r.photo.dx, &r.photo.dy, &r.photo.dw, &r.photo.dh};
  const char* names[] = {"rasterWidth", "rasterHeight", "sx", "sy", "sw", "sh", "dx", "dy", "dw", "dh"};
  for (int i = 0; ok && i < 10; ++i) {
    auto n = property_number(photo, names[i]);
    ok = n.has_value();
    if (ok) *fields[i] = *n;
  }
  if (photo) g_object_unref(photo);
  if (!ok) return std::nullopt;
  JSCValue* strip = jsc_value_object_get_property(v, "strip");
  if (!is_null(strip)) {
    auto x = property_number(strip, "x"), y = property_number(strip, "y");
    auto w = property_number(strip, "width"), h = property_number(strip, "height");
    JSCValue* outside = jsc_value_object_get_property(strip, "outside");
    ok = x && y && w && h && outside && jsc_value_is_boolean(outside);
    if (ok) r.strip = media::StripDraw{*x, *y, *w, *h, jsc_value_to_boolean(outside) != FALSE};
    if (outside) g_object_unref(outside);
  }
  if (strip) g_object_unref(strip);
  if (!ok) return std::nullopt;
  return r;
}

JSCValue* outcome_value(JSCContext* ctx, bool written, bool vector) {
  JSCValue* o = jsc_value_new_object(ctx, nullptr, nullptr);
  for (auto [key, flag] : {std::pair{"written", written}, std::pair{"vector", vector}}) {
    JSCValue* b = jsc_value_new_boolean(ctx, flag);
    jsc_value_object_set_property(o, key, b);
    g_object_unref(b);
  }
  return o;
}

/** Runs `write` on the output's turn; a failed write spoils the output for good. */
template <typename Write>
std::optional<std::string> on_turn(PdfDoc& doc, std::uint64_t ticket, Write&& write) {
  OutputTurn turn(*doc.output, ticket);
  if (doc.output->failed) return std::string(kSaveFailed);
  try {
    write();
    return std::nullopt;
  } catch (const media::EncodeError& e) {
    g_printerr("pdf document: %s\n", e.detail.c_str());
    // A page that could not be made leaves the file as it was only when nothing was written.
    doc.output->failed = true;
    return std::string(e.what());
  } catch (const std::exception& e) {
    g_printerr("pdf document: %s\n", e.what());
    doc.output->failed = true;
    return std::string(kSaveFailed);
  }
}

void pdf_doc_begin(const Call& c) {
  auto output_id = number_of(c.arg(0));
  JSCValue* entry = c.arg(1);
  JSCValue* strip_value = c.arg(2);
  auto strip_w = size_of(c.arg(3)), strip_h = size_of(c.arg(4));
  JSCValue* header = c.arg(5);
  JSCValue* vector_pages = c.arg(6);
  JSCValue* done = c.arg(7);
  if (!output_id || !(is_null(entry) || jsc_value_is_string(entry)) || !header || !jsc_value_is_boolean(header) || !vector_pages || !jsc_value_is_boolean(vector_pages) ||
      !done || !jsc_value_is_function(done))
    return c.fail(kBadCall);
  std::optional<media::RasterView> strip;
  if (!is_null(strip_value)) {
    if (!strip_w || !strip_h) return c.fail(kBadCall);
    strip = raster_arg(strip_value, *strip_w, *strip_h);
    if (!strip) return c.fail(kBadCall);
  }
  auto doc = std::make_shared<PdfDoc>();
  doc->output = find_output(std::uint32_t(*output_id));
  if (!is_null(entry)) {
    char* name = jsc_value_to_string(entry);
    doc->entry = name;
    g_free(name);
  }
  // A document goes into a plain output; an entry into an archive.
  if (!doc->output || doc->entry.has_value() != doc->output->zip.has_value() || (doc->entry && doc->entry->empty()))
    return c.fail(kBadCall);
  const double id = next_doc++;
  docs[id] = doc;
  const bool with_header = jsc_value_to_boolean(header) != FALSE;
  const bool vectors = jsc_value_to_boolean(vector_pages) != FALSE;
  const auto ticket = doc->output->take_ticket();
  std::vector<JSCValue*> keep;
  if (strip) keep.push_back(strip_value);
  run_job({c.context, done, keep, [doc, strip, with_header, vectors, ticket, id]() -> JobOutcome {
             auto error = on_turn(*doc, ticket, [&] {
               media::ByteSink& sink = doc->entry ? static_cast<media::ByteSink&>(doc->buffer) : doc->output->sink;
               doc->writer = std::make_unique<media::PdfDocumentWriter>(sink, strip, with_header, vectors);
             });
             if (error) return {error, {}};
             return {std::nullopt, [id](JSCContext* ctx) { return jsc_value_new_number(ctx, id); }};
           }});
}

std::shared_ptr<PdfDoc> doc_arg(JSCValue* v) {
  auto id = number_of(v);
  if (!id) return nullptr;
  auto found = docs.find(*id);
  return found == docs.end() ? nullptr : found->second;
}

void pdf_doc_add_page(const Call& c) {
  auto doc = doc_arg(c.arg(0));
  JSCValue* composition_value = c.arg(1);
  auto w = size_of(c.arg(2)), h = size_of(c.arg(3));
  JSCValue* edge = c.arg(4);
  JSCValue* vector_value = c.arg(5);
  JSCValue* layers_value = c.arg(6);
  JSCValue* done = c.arg(7);
  if (!doc || !w || !h || !edge || !jsc_value_is_string(edge) || !done || !jsc_value_is_function(done))
    return c.fail(kBadCall);
  char* edge_text = jsc_value_to_string(edge);
  const bool top = std::string(edge_text) == "top";
  g_free(edge_text);

  media::PdfPageItem item;
  item.edge = top ? media::StripEdge::top : media::StripEdge::bottom;
  item.size = {*w, *h};
  std::vector<JSCValue*> keep;
  if (!is_null(composition_value)) {
    auto composition = raster_arg(composition_value, *w, *h);
    if (!composition) return c.fail(kBadCall);
    item.composition = *composition;
    keep.push_back(composition_value);
  }
  std::optional<VectorRequest> vector;
  if (!is_null(vector_value)) {
    vector = vector_arg(vector_value);
    if (!vector) return c.fail(kBadCall);
  }
  media::RasterView layers{};
  if (!is_null(layers_value)) {
    auto l = raster_arg(layers_value, *w, *h);
    if (!l) return c.fail(kBadCall);
    layers = *l;
    keep.push_back(layers_value);
  }
  if (!item.composition.rgba && !vector) return c.fail(kBadCall);
  const auto ticket = doc->output->take_ticket();
  run_job({c.context, done, keep, [doc, item, vector, layers, ticket]() mutable -> JobOutcome {
             if (vector) {
               // The source for drawing is opened once per native document, off the main thread.
               std::shared_ptr<media::VectorSource> source;
               {
                 std::lock_guard lock(doc->sources_mutex);
                 auto& slot = doc->sources[vector->document.get()];
                 if (!slot.first) slot = {vector->document, media::VectorSource::open(vector->document->bytes())};
                 source = slot.second;
               }
               // An unopenable source leaves the vector out: the page is written from its raster.
               if (source) item.vector = media::VectorPhoto{source, vector->page, vector->photo, vector->strip, layers};
             }
             media::PageOutcome outcome;
             auto error = on_turn(*doc, ticket, [&] {
               if (!doc->writer) throw media::EncodeError(media::kImageFailed, "PDF: documento sin empezar");
               outcome = doc->writer->add_page(item);
             });
             if (error) return {error, {}};
             return {std::nullopt, [outcome](JSCContext* ctx) { return outcome_value(ctx, outcome.written, outcome.vector); }};
           }});
}

void pdf_doc_finish(const Call& c) {
  auto id = number_of(c.arg(0));
  auto doc = doc_arg(c.arg(0));
  JSCValue* done = c.arg(1);
  if (!doc || !done || !jsc_value_is_function(done)) return c.fail(kBadCall);
  docs.erase(*id);
  const auto ticket = doc->output->take_ticket();
  run_job({c.context, done, {}, [doc, ticket]() -> JobOutcome {
             auto error = on_turn(*doc, ticket, [&] {
               if (!doc->writer) throw media::EncodeError(media::kImageFailed, "PDF: documento sin empezar");
               doc->writer->finish();
               if (doc->entry) {
                 doc->output->zip->add(*doc->entry, doc->buffer.data, std::time(nullptr), media::ZipContent::compressed);
                 doc->buffer.data = {};
               }
             });
             return {error, {}};
           }});
}

void pdf_doc_drop(const Call& c) {
  auto id = number_of(c.arg(0));
  if (!id) return c.fail(kBadCall);
  // Jobs still running hold the document; it goes when they are over.
  docs.erase(*id);
}

}  // namespace

void forget_pdf_documents() { docs.clear(); }

void register_pdf_document_functions(FunctionTable& table) {
  table.push_back({"pdfDocBegin", pdf_doc_begin});
  table.push_back({"pdfDocAddPage", pdf_doc_add_page});
  table.push_back({"pdfDocFinish", pdf_doc_finish});
  table.push_back({"pdfDocDrop", pdf_doc_drop});
}

}  // namespace rtv::webext

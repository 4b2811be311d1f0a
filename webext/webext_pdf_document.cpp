// PDF documents written into an output the page opened: one PDF for a whole
// batch (a page per item, written as the items finish), a one-page PDF, or a
// one-page PDF as an entry of an archive output (made in memory, added whole
// when finished). Pages of PDF sources the page opened natively (pdfOpen)
// stay vectors: the page names the open document and page instead of sending
// its bytes again.
//
//   pdfDocBegin({output, entry: name|null, strip: {pixels, width, height}|null, header, vectorPages},
//               done(error, doc))     an entry goes into an archive output, a whole document into a plain one;
//                                     vectorPages: some page may be a PDF page or a light page
//   pdfDocAddPage({doc, composition|null, width, height, edge, vector|null, light|null, layers|null},
//                 done(error, {written, vector}))
//       edge: "top" | "bottom"; composition: width × height straight RGBA, or null for a vector
//       page (its composition is opaque): {written: false} then asks for the raster because
//       vectors failed.
//       vector: {pdf, page, photo: {rasterWidth, rasterHeight, sx, sy, sw, sh, dx, dy, dw, dh},
//                strip: {x, y, width, height, outside} | null}   pdf: an id pdfOpen answered
//       light: {strip: {x, y, width, height, outside} | null}   a light photo page: composition is
//                the opaque photo layer, written as a JPEG under the strip and the layers; the
//                document must have begun with vectorPages
//       layers: width × height straight RGBA of the stamp and mark, or null when there are none
//   pdfDocFinish({doc}, done(error))     the trailer; then the page commits the output
//   pdfDocDrop({doc})                    a failed or cancelled document; the page abandons the
//                                        output; an unknown id changes nothing
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "decode/pdf_document.hpp"
#include "encode/pdf_document_writer.hpp"
#include "encode/vector_source.hpp"
#include "handle_table.hpp"
#include "webext_functions.hpp"
#include "webext_jobs.hpp"
#include "webext_outputs.hpp"

namespace rtv::webext {
namespace {

struct PdfDoc {
  std::shared_ptr<OpenOutput> output;
  std::optional<std::string> entry;  // an archive entry: the document is made in `buffer`
  media::VectorSink buffer;
  std::unique_ptr<media::PdfDocumentWriter> writer;  // on the output's turn only
  // No page is a PDF page: raster pages are shadowed and compressed before
  // their turn, so two of them compress side by side.
  bool raster_only = false;
  // Sources opened for drawing, one per native document, kept while the document is written.
  std::map<const media::PdfDocument*, std::pair<std::shared_ptr<media::PdfDocument>, std::shared_ptr<media::VectorSource>>>
      sources;
  std::mutex sources_mutex;
};

// Main thread only.
engine::HandleTable<std::shared_ptr<PdfDoc>> docs;

media::RasterView view_of(const engine::Raster& r) {
  return media::RasterView{r.pixels.data.data(), r.width, r.height, r.pixels.data.size()};
}

struct VectorRequest {
  std::shared_ptr<media::PdfDocument> document;
  int page = 1;
  media::PhotoDraw photo;
  std::optional<media::StripDraw> strip;
};

// A page of a PDF the page opened; nothing when it names no open document or a page it lacks.
std::optional<VectorRequest> vector_of(const engine::VectorArgs& v) {
  auto pdf = find_pdf_document(v.pdf);
  if (!pdf || v.page > pdf->pages) return std::nullopt;
  VectorRequest r;
  r.document = pdf->document;
  r.page = v.page;
  const auto& p = v.photo;
  r.photo = media::PhotoDraw{p.raster_width, p.raster_height, p.sx, p.sy, p.sw, p.sh, p.dx, p.dy, p.dw, p.dh};
  if (v.strip) r.strip = media::StripDraw{v.strip->x, v.strip->y, v.strip->width, v.strip->height, v.strip->outside};
  return r;
}

JSCValue* outcome_value(JSCContext* ctx, bool written, bool vector) {
  JSCValue* o = jsc_value_new_object(ctx, nullptr, nullptr);
  using Answer = engine::spec::PdfDocAddPageFunction::Answer;
  for (auto [key, flag] : {std::pair{Answer::kWritten, written}, std::pair{Answer::kVector, vector}}) {
    JSCValue* b = jsc_value_new_boolean(ctx, flag);
    jsc_value_object_set_property(o, key, b);
    g_object_unref(b);
  }
  return o;
}

/** Runs `write` (giving a Result<void>) on the output's turn; a failed write spoils the output for good. */
template <typename Write>
std::optional<std::string> on_turn(PdfDoc& doc, std::uint64_t ticket, Write&& write) {
  OutputTurn turn(*doc.output, ticket);
  if (doc.output->failed) return page_message(FailureCode::save_failed);
  try {
    auto written = write();
    if (written) return std::nullopt;
    g_printerr("pdf document: %s\n", written.error().detail.c_str());
    // A page that could not be made leaves the file as it was only when nothing was written.
    doc.output->failed = true;
    return page_message(written.error());
  } catch (const std::exception& e) {
    // Memory the library could not get: not a Failure, but the page still gets a text.
    g_printerr("pdf document: %s\n", e.what());
    doc.output->failed = true;
    return page_message(FailureCode::save_failed);
  }
}

void pdf_doc_begin(const Reply& r, engine::PdfDocBeginArgs a) {
  auto doc = std::make_shared<PdfDoc>();
  doc->output = find_output(a.output);
  doc->entry = std::move(a.entry);
  // A document goes into a plain output; an entry into an archive.
  if (!doc->output || doc->entry.has_value() != doc->output->zip.has_value() || (doc->entry && doc->entry->empty()))
    return r.refuse();
  const auto id = docs.add(doc);
  const bool with_header = a.header;
  const bool vectors = a.vector_pages;
  doc->raster_only = !vectors;
  std::optional<media::RasterView> strip;
  std::vector<JSCValue*> keep;
  if (a.strip) {
    strip = view_of(*a.strip);
    keep.push_back(js_of(a.strip->pixels.owner));
  }
  const auto ticket = doc->output->take_ticket();
  run_job({r.context, r.done, keep, [doc, strip, with_header, vectors, ticket, id]() -> JobOutcome {
             auto error = on_turn(*doc, ticket, [&]() -> Result<void> {
               media::ByteSink& sink = doc->entry ? static_cast<media::ByteSink&>(doc->buffer) : doc->output->sink;
               auto writer = media::PdfDocumentWriter::open(sink, strip, with_header, vectors);
               if (!writer) return Error(writer.error());
               doc->writer = std::make_unique<media::PdfDocumentWriter>(std::move(*writer));
               return {};
             });
             if (error) return {error, {}};
             return {std::nullopt, [id](JSCContext* ctx) { return jsc_value_new_number(ctx, double(id)); }};
           }});
}

void pdf_doc_add_page(const Reply& r, engine::PdfDocAddPageArgs a) {
  const auto* found = docs.find(a.doc);
  if (!found) return r.refuse();
  auto doc = *found;
  media::PdfPageItem item;
  item.edge = a.edge == engine::Edge::top ? media::StripEdge::top : media::StripEdge::bottom;
  item.size = {a.width, a.height};
  std::vector<JSCValue*> keep;
  if (a.composition) {
    item.composition = view_of(*a.composition);
    keep.push_back(js_of(a.composition->pixels.owner));
  }
  std::optional<VectorRequest> vector;
  if (a.vector) {
    vector = vector_of(*a.vector);
    if (!vector) return r.refuse();
  }
  if (a.light && doc->raster_only) return r.refuse();
  std::optional<media::StripDraw> light_strip;
  if (a.light && a.light->strip) {
    const auto& l = *a.light->strip;
    light_strip = media::StripDraw{l.x, l.y, l.width, l.height, l.outside};
  }
  const bool light = a.light.has_value();
  media::RasterView layers{};
  if (a.layers) {
    layers = view_of(*a.layers);
    keep.push_back(js_of(a.layers->pixels.owner));
  }
  const auto ticket = doc->output->take_ticket();
  run_job({r.context, r.done, keep, [doc, item, vector, light, light_strip, layers, ticket]() mutable -> JobOutcome {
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
             std::optional<media::PreparedRasterPage> ahead;
             std::optional<Failure> ahead_failed;  // told on the turn, as a page written there would be
             // The slow part of a page is made before its turn, beside the page in flight.
             if (light) {
               auto jpeg = media::encode_light_photo(item.composition);
               if (jpeg) item.light = media::LightPhoto{std::move(*jpeg), light_strip, layers};
               else ahead_failed = jpeg.error();
             } else if (doc->raster_only && item.composition.rgba && !vector) {
               auto prepared = media::prepare_raster_page(item.composition, item.edge);
               if (prepared) ahead = std::move(*prepared);
               else ahead_failed = prepared.error();
             }
             media::PageOutcome outcome;
             auto error = on_turn(*doc, ticket, [&]() -> Result<void> {
               if (!doc->writer) return fail(FailureCode::image_failed, "PDF: document not begun");
               if (ahead_failed) return Error(*ahead_failed);
               auto added = ahead ? doc->writer->add_prepared(*ahead) : doc->writer->add_page(item);
               if (!added) return Error(added.error());
               outcome = *added;
               return {};
             });
             if (error) return {error, {}};
             return {std::nullopt, [outcome](JSCContext* ctx) { return outcome_value(ctx, outcome.written, outcome.vector); }};
           }});
}

void pdf_doc_finish(const Reply& r, engine::DocArgs a) {
  auto taken = docs.take(a.doc);
  if (!taken) return r.refuse();
  auto doc = *taken;
  const auto ticket = doc->output->take_ticket();
  run_job({r.context, r.done, {}, [doc, ticket]() -> JobOutcome {
             auto error = on_turn(*doc, ticket, [&]() -> Result<void> {
               if (!doc->writer) return fail(FailureCode::image_failed, "PDF: document not begun");
               if (auto finished = doc->writer->finish(); !finished) return finished;
               if (doc->entry) {
                 auto added = doc->output->zip->add(*doc->entry, doc->buffer.data, std::time(nullptr),
                                                    media::ZipContent::compressed);
                 doc->buffer.data = {};
                 if (!added) return added;
               }
               return {};
             });
             return {error, {}};
           }});
}

void pdf_doc_drop(engine::DocArgs a) {
  // Jobs still running hold the document; it goes when they are over.
  docs.release(a.doc);
}

}  // namespace

void forget_pdf_documents() { docs.clear(); }

void register_pdf_document_functions(FunctionTable& table) {
  table.push_back(exposed<engine::spec::PdfDocBeginFunction, engine::read_pdf_doc_begin, pdf_doc_begin>());
  table.push_back(exposed<engine::spec::PdfDocAddPageFunction, engine::read_pdf_doc_add_page, pdf_doc_add_page>());
  table.push_back(exposed<engine::spec::PdfDocFinishFunction, engine::read_doc, pdf_doc_finish>());
  table.push_back(exposed<engine::spec::PdfDocDropFunction, engine::read_doc, pdf_doc_drop>());
}

}  // namespace rtv::webext

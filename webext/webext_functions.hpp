#pragma once
// The functions the extension lends the page, as one table; the page sees
// them as methods of one frozen object. Their names, call forms and options
// are protocol/engine.json's (see exposed() below). Each takes one options object, and
// those that answer take a callback after it: fn(options, done(error, result)).
// A function never reads its JavaScript arguments itself: with_callback and
// without_callback read them with the argument reader (engine_call.hpp) and
// run the function only on a well-formed call. Every malformed call is
// refused with one text (engine::kBadCall): through `done` when there is one,
// else thrown. Every function runs on the web process's main thread and
// returns quickly: heavy work goes through run_job (webext_jobs.hpp).
#include <jsc/jsc.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine_call.hpp"
#include "webext_jobs.hpp"
#include "webext_js_value.hpp"

namespace rtv::media {
class PdfDocument;
}

namespace rtv::webext {

// The JavaScript arguments of one call; `context` is the page's.
struct Call {
  JSCContext* context;
  GPtrArray* args;
  JSCValue* arg(guint i) const {
    return i < args->len ? static_cast<JSCValue*>(g_ptr_array_index(args, i)) : nullptr;
  }
};

// Where a well-formed call answers.
struct Reply {
  JSCContext* context;
  JSCValue* done;
  // The call is malformed after all (an unknown id, a buffer of another size).
  void refuse() const { answer_later(context, done, {engine::kBadCall, {}}); }
};

struct ExposedFunction {
  const char* name;
  void (*call)(const Call&);
};

using FunctionTable = std::vector<ExposedFunction>;

inline void throw_bad_call(JSCContext* context) { jsc_context_throw(context, engine::kBadCall); }

// fn(options, done): without a callback nothing can answer, so the call throws.
template <auto Read, auto Run>
void with_callback(const Call& c) {
  auto done = wrap(c.context, c.arg(1));
  if (!engine::is_callback(done.get())) return throw_bad_call(c.context);
  const Reply reply{c.context, done->get()};
  auto args = Read(wrap(c.context, c.arg(0)));
  if (!args) return reply.refuse();
  Run(reply, std::move(*args));
}

// fn(options), answering nothing.
template <auto Read, auto Run>
void without_callback(const Call& c) {
  auto args = Read(wrap(c.context, c.arg(0)));
  if (!args) return throw_bad_call(c.context);
  Run(std::move(*args));
}

// The row of function `Fn` (engine_protocol.hpp): its name, and with or without
// a callback as described; `Read` must read Fn's options and `Run` take what
// the call form gives.
template <typename Fn, auto Read, auto Run>
ExposedFunction exposed() {
  using Args = typename decltype(Read(std::shared_ptr<const engine::Value>{}))::value_type;
  static_assert(std::is_same_v<typename Args::Options, typename Fn::Options>, "the reader reads other options");
  if constexpr (Fn::kCallback)
    return {Fn::kName, with_callback<Read, Run>};
  else
    return {Fn::kName, without_callback<Read, Run>};
}

void register_decode_functions(FunctionTable& table);
void register_encode_functions(FunctionTable& table);

// A new document replaces the page: everything it held is let go.
void forget_decode_handles();

// PDF documents written into outputs (webext_pdf_document.cpp); a new document drops them.
void register_pdf_document_functions(FunctionTable& table);
void forget_pdf_documents();

// An open PDF the page opened with pdfOpen, for drawing its pages as vectors. Main thread.
struct OpenPdf {
  std::shared_ptr<media::PdfDocument> document;
  std::int32_t pages = 0;
};
// Nothing when `id` is unknown, released, or no PDF.
std::optional<OpenPdf> find_pdf_document(std::uint32_t id);

}  // namespace rtv::webext

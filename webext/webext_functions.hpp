#pragma once
// The functions the extension lends the page, as one table. Each subsystem
// (decoding here, encoding later) adds its rows in a register_* function
// that webext_main.cpp calls; the page sees them as methods of one frozen
// object. Every function runs on the web process's main thread and must
// return quickly: heavy work goes through run_job (webext_jobs.hpp).
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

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
  // Throws a JavaScript TypeError-like exception into the page.
  void fail(const std::string& message) const { jsc_context_throw(context, message.c_str()); }
};

struct ExposedFunction {
  const char* name;
  void (*call)(const Call&);
};

using FunctionTable = std::vector<ExposedFunction>;

void register_decode_functions(FunctionTable& table);
void register_encode_functions(FunctionTable& table);

// A new document replaces the page: everything it held is let go.
void forget_decode_handles();

// PDF documents written into outputs (webext_pdf_document.cpp); a new document drops them.
void register_pdf_document_functions(FunctionTable& table);
void forget_pdf_documents();

// The PDF document the page opened with pdfOpen under `id`; null when unknown or released. Main thread.
std::shared_ptr<media::PdfDocument> find_pdf_document(double id);

}  // namespace rtv::webext

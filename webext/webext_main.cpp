// The web-process extension: lends the media module to our own page, and to
// nothing else. WebKit loads it from the folder the program names; it
// exposes the engine (a frozen object of functions, and the cores it may use,
// under the name the shared table gives it) on the main frame of a document
// from our origin only: an iframe of any origin, or a document of another
// origin, gets nothing. It decodes bytes the page already holds and
// encodes into outputs the main program opened: no file system of its own,
// no network, and the only path it passes on is the one the page commits an
// output to, which the main program judges.
#include <sched.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <string>
#include <thread>

#include "origin.hpp"
#include "shared_values.hpp"
#include "webext_functions.hpp"
#include "webext_jobs.hpp"
#include "webext_outputs.hpp"

namespace rtv::webext {
namespace {

FunctionTable& functions() {
  static FunctionTable table = [] {
    FunctionTable t;
    register_decode_functions(t);
    register_output_functions(t);
    register_encode_functions(t);
    register_pdf_document_functions(t);
    // Every described function, once: a missing row would leave the page's type promising it.
    bool complete = t.size() == engine::spec::kFunctionNames.size();
    for (auto name : engine::spec::kFunctionNames)
      complete = complete && std::count_if(t.begin(), t.end(), [&](const auto& row) { return row.name == name; }) == 1;
    if (!complete) g_error("engine: the function table does not match protocol/engine.json");
    return t;
  }();
  return table;
}

void call_trampoline(GPtrArray* args, gpointer row) {
  const auto* f = static_cast<const ExposedFunction*>(row);
  f->call(Call{jsc_context_get_current(), args});
}

// The cores this process may run on: the page's navigator.hardwareConcurrency
// is no measure of them (WebKitGTK may answer more than the machine has).
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool from_our_origin(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) return false;
  const std::string prefix = std::string(kOrigin) + "/";
  return std::string_view(uri).starts_with(prefix);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // A new document: handles and pending answers of the old one are dropped.
  start_new_generation();
  forget_decode_handles();
  forget_pdf_documents();
  outputs_new_document(page);
  forget_intrinsics();
  if (!from_our_origin(frame)) return;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  capture_intrinsics(context);
  JSCValue* media = jsc_value_new_object(context, nullptr, nullptr);
  for (const auto& row : functions()) {
    JSCValue* fn = jsc_value_new_function_variadic(context, row.name, G_CALLBACK(call_trampoline),
                                                   const_cast<ExposedFunction*>(&row), nullptr, G_TYPE_NONE);
    jsc_value_object_set_property(media, row.name, fn);
    g_object_unref(fn);
  }
  // The page runs as many decodes side by side as there are cores.
  JSCValue* cores = jsc_value_new_number(context, double(usable_cores()));
  jsc_value_object_set_property(media, engine::spec::kCoresProperty, cores);
  g_object_unref(cores);
  JSCValue* freeze = jsc_context_evaluate(context, "Object.freeze", -1);
  JSCValue* frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, media, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Neither writable nor configurable: page scripts cannot swap it.
  jsc_value_object_define_property_data(global, shared::globals::kMedia, JSC_VALUE_PROPERTY_ENUMERABLE, media);
  g_object_unref(global);
  if (frozen) g_object_unref(frozen);
  g_object_unref(freeze);
  g_object_unref(media);
  g_object_unref(context);
}

}  // namespace
}  // namespace rtv::webext

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(rtv::webext::on_window_object_cleared), nullptr);
}

#include "webext_js_value.hpp"

#include <string>

namespace rtv::webext {
namespace {

// Main thread only: the current document's buffer check.
JSCValue* usable_buffer = nullptr;

// ArrayBuffer's getters as the document started. A worker thread writes into
// a buffer's memory after the call returns, so only a plain ArrayBuffer will
// do: a resizable one can shrink under the job (its pages are then unmapped
// and the web process dies), a shared one is not the page's alone, a
// detached one has no memory.
constexpr const char* kUsableBuffer = R"JS((() => {
  const call = Function.prototype.call;
  const getter = (name) => {
    const d = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, name);
    return d && typeof d.get === 'function' ? call.bind(d.get) : null;
  };
  const byteLength = getter('byteLength');
  const resizable = getter('resizable');
  const detached = getter('detached');
  return (b) => {
    try {
      byteLength(b); // throws for a SharedArrayBuffer
      return !(resizable && resizable(b)) && !(detached && detached(b));
    } catch {
      return false;
    }
  };
})())JS";

// Whether the last call threw; the exception is the page's, never ours to keep.
bool threw(JSCContext* context) {
  if (!jsc_context_get_exception(context)) return false;
  jsc_context_clear_exception(context);
  return true;
}

engine::Value::Kind kind_of(JSCValue* v) {
  using Kind = engine::Value::Kind;
  if (!v || jsc_value_is_undefined(v)) return Kind::undefined;
  if (jsc_value_is_null(v)) return Kind::null;
  if (jsc_value_is_boolean(v)) return Kind::boolean;
  if (jsc_value_is_number(v)) return Kind::number;
  if (jsc_value_is_string(v)) return Kind::string;
  if (jsc_value_is_array_buffer(v)) return Kind::array_buffer;
  if (jsc_value_is_function(v)) return Kind::function;
  if (jsc_value_is_object(v)) return Kind::object;
  return Kind::other;
}

}  // namespace

JsValue::JsValue(JSCContext* context, JSCValue* value)
    : context_(JSC_CONTEXT(g_object_ref(context))),
      value_(value ? JSC_VALUE(g_object_ref(value)) : nullptr),
      kind_(kind_of(value)) {}

JsValue::~JsValue() {
  if (value_) g_object_unref(value_);
  g_object_unref(context_);
}

bool JsValue::boolean() const { return kind_ == Kind::boolean && jsc_value_to_boolean(value_); }

double JsValue::number() const { return kind_ == Kind::number ? jsc_value_to_double(value_) : 0; }

std::optional<std::string> JsValue::text() const {
  if (kind_ != Kind::string) return std::nullopt;
  GBytes* utf8 = jsc_value_to_string_as_bytes(value_);
  if (threw(context_) || !utf8) {
    if (utf8) g_bytes_unref(utf8);
    return std::nullopt;
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(utf8, &size));
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(utf8);
  return out;
}

std::optional<std::span<std::uint8_t>> JsValue::bytes() const {
  if (kind_ != Kind::array_buffer || !usable_buffer) return std::nullopt;
  JSCValue* ok = jsc_value_function_call(usable_buffer, JSC_TYPE_VALUE, value_, G_TYPE_NONE);
  const bool usable = !threw(context_) && ok && jsc_value_is_boolean(ok) && jsc_value_to_boolean(ok);
  if (ok) g_object_unref(ok);
  if (!usable) return std::nullopt;
  // Taking the memory pins the buffer for good (JavaScriptCore locks it):
  // a transfer then copies or throws, never takes this memory away.
  gsize size = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_array_buffer_get_data(value_, &size));
  if (threw(context_) || (!data && size > 0)) return std::nullopt;
  return std::span<std::uint8_t>(data, size);
}

std::shared_ptr<const engine::Value> JsValue::property(std::string_view name) const {
  if (kind_ != Kind::object) return nullptr;
  JSCValue* v = jsc_value_object_get_property(value_, std::string(name).c_str());
  if (threw(context_)) {
    if (v) g_object_unref(v);
    // Reads as a value of no kind the reader takes.
    auto bad = std::make_shared<JsValue>(context_, nullptr);
    bad->kind_ = Kind::other;
    return bad;
  }
  auto out = std::make_shared<JsValue>(context_, v);
  if (v) g_object_unref(v);
  return out;
}

std::shared_ptr<const JsValue> wrap(JSCContext* context, JSCValue* value) {
  return std::make_shared<JsValue>(context, value);
}

JSCValue* js_of(const std::shared_ptr<const engine::Value>& value) {
  return value ? static_cast<const JsValue&>(*value).get() : nullptr;
}

void capture_intrinsics(JSCContext* context) {
  forget_intrinsics();
  usable_buffer = jsc_context_evaluate(context, kUsableBuffer, -1);
  if (threw(context) || (usable_buffer && !jsc_value_is_function(usable_buffer))) forget_intrinsics();
}

void forget_intrinsics() {
  if (usable_buffer) g_object_unref(usable_buffer);
  usable_buffer = nullptr;
}

}  // namespace rtv::webext

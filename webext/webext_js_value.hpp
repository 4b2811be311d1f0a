#pragma once
// The argument reader's values (engine_call.hpp) over JavaScriptCore. Reading
// a property may run page code (a getter, a proxy): whatever it throws is
// caught here and reads as a value the reader refuses.
#include <jsc/jsc.h>

#include <memory>

#include "engine_call.hpp"

namespace rtv::webext {

class JsValue final : public engine::Value {
 public:
  // Holds its own reference to `value`; null reads as undefined.
  JsValue(JSCContext* context, JSCValue* value);
  ~JsValue() override;
  JsValue(const JsValue&) = delete;
  JsValue& operator=(const JsValue&) = delete;

  Kind kind() const override { return kind_; }
  bool boolean() const override;
  double number() const override;
  std::optional<std::string> text() const override;
  std::optional<std::span<std::uint8_t>> bytes() const override;
  std::shared_ptr<const engine::Value> property(std::string_view name) const override;

  JSCValue* get() const { return value_; }

 private:
  JSCContext* context_;
  JSCValue* value_;
  Kind kind_;
};

std::shared_ptr<const JsValue> wrap(JSCContext* context, JSCValue* value);

// The JavaScript value behind a value the reader read (the extension reads
// only JsValues); a job keeps it referenced while it works on its memory.
JSCValue* js_of(const std::shared_ptr<const engine::Value>& value);

// Called for each new document of ours before any of its scripts runs: keeps
// ArrayBuffer's own getters, so page code cannot fake what a buffer is.
void capture_intrinsics(JSCContext* context);
void forget_intrinsics();

}  // namespace rtv::webext

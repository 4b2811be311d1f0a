#pragma once
// JavaScript values for the engine's argument reader without a web view,
// written as JSON (for the unit tests and the fuzzer). Strings starting with
// `$` stand for what JSON cannot say:
//   "$buf:N"        an ArrayBuffer of N bytes        "$detached"  a detached ArrayBuffer
//   "$resizable:N"  a resizable one (refused, as the extension refuses it)
//   "$fn" a function  "$undefined"  "$nan"  "$inf"  "$throws" a read that threw
// Arrays read as objects, as JavaScript arrays are.
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine_call.hpp"

namespace rtv::engine::fake {

class FakeValue final : public Value {
 public:
  explicit FakeValue(Kind kind) : kind_(kind) {}

  Kind kind() const override { return kind_; }
  bool boolean() const override { return boolean_; }
  double number() const override { return number_; }
  std::optional<std::string> text() const override {
    return kind_ == Kind::string ? std::optional(text_) : std::nullopt;
  }
  std::optional<std::span<std::uint8_t>> bytes() const override {
    if (kind_ != Kind::array_buffer || !usable_) return std::nullopt;
    return std::span<std::uint8_t>(memory_->data(), memory_->size());
  }
  std::shared_ptr<const Value> property(std::string_view name) const override {
    if (kind_ != Kind::object) return nullptr;
    auto found = properties_.find(std::string(name));
    return found == properties_.end() ? std::make_shared<FakeValue>(Kind::undefined) : found->second;
  }

  static std::shared_ptr<const Value> from_json(const nlohmann::json& j) {
    using nlohmann::json;
    if (j.is_null()) return std::make_shared<FakeValue>(Kind::null);
    if (j.is_boolean()) {
      auto v = std::make_shared<FakeValue>(Kind::boolean);
      v->boolean_ = j.get<bool>();
      return v;
    }
    if (j.is_number()) return number_value(j.get<double>());
    if (j.is_string()) return from_text(j.get<std::string>());
    auto v = std::make_shared<FakeValue>(Kind::object);
    if (j.is_array()) {
      for (std::size_t i = 0; i < j.size(); ++i) v->properties_[std::to_string(i)] = from_json(j[i]);
    } else if (j.is_object()) {
      for (const auto& [key, item] : j.items()) v->properties_[key] = from_json(item);
    }
    return v;
  }

  // Null when `text` is no JSON.
  static std::shared_ptr<const Value> parse(std::string_view text) {
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    return j.is_discarded() ? nullptr : from_json(j);
  }

 private:
  Kind kind_;
  bool boolean_ = false;
  double number_ = 0;
  std::string text_;
  std::shared_ptr<std::vector<std::uint8_t>> memory_;
  bool usable_ = true;
  std::map<std::string, std::shared_ptr<const Value>> properties_;

  static std::shared_ptr<FakeValue> number_value(double d) {
    auto v = std::make_shared<FakeValue>(Kind::number);
    v->number_ = d;
    return v;
  }

  static std::shared_ptr<FakeValue> buffer(std::size_t size, bool usable) {
    auto v = std::make_shared<FakeValue>(Kind::array_buffer);
    v->memory_ = std::make_shared<std::vector<std::uint8_t>>(size);
    v->usable_ = usable;
    return v;
  }

  // Sizes past this stay small in memory: a fuzzer's huge number is not allocated.
  static std::size_t size_of(const std::string& digits) {
    try {
      return std::min<std::size_t>(std::stoull(digits), std::size_t{1} << 24);
    } catch (...) {
      return 0;
    }
  }

  static std::shared_ptr<const Value> from_text(const std::string& s) {
    if (s == "$fn") return std::make_shared<FakeValue>(Kind::function);
    if (s == "$undefined") return std::make_shared<FakeValue>(Kind::undefined);
    if (s == "$nan") return number_value(std::nan(""));
    if (s == "$inf") return number_value(INFINITY);
    if (s == "$throws") return std::make_shared<FakeValue>(Kind::other);
    if (s == "$detached") return buffer(0, false);
    if (s.starts_with("$buf:")) return buffer(size_of(s.substr(5)), true);
    if (s.starts_with("$resizable:")) return buffer(size_of(s.substr(11)), false);
    auto v = std::make_shared<FakeValue>(Kind::string);
    v->text_ = s;
    return v;
  }
};

}  // namespace rtv::engine::fake

#pragma once
#include <string>
#include <version>

#if __cpp_lib_expected >= 202202L
#include <expected>

namespace rtv {
// Failures carry a finished text: it is what the page receives.
template <class T>
using Result = std::expected<T, std::string>;
using Error = std::unexpected<std::string>;
}  // namespace rtv

#else
// clang 14 (the fuzzing build) has no std::expected with this libstdc++: the
// part of it this program uses.
#include <optional>
#include <type_traits>
#include <utility>

namespace rtv {

struct Error {
  explicit Error(std::string text) : text(std::move(text)) {}
  std::string text;
};

template <class T>
class Result {
 public:
  template <class U = T>
    requires(!std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : value_(std::forward<U>(value)) {}
  Result(Error e) : error_(std::move(e.text)) {}
  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& value() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : ok_(false), error_(std::move(e.text)) {}
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

}  // namespace rtv
#endif

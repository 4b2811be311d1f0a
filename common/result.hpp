#pragma once
// A value or the Failure that kept it from being made: the one result type
// of the program and its media engine.
#include <string>
#include <utility>
#include <version>

#include "failure.hpp"

#if __cpp_lib_expected >= 202202L
#include <expected>

namespace rtv {
template <class T>
using Result = std::expected<T, Failure>;
// Error(failure) passes a failure on; refuse() and fail() make one.
using Error = std::unexpected<Failure>;
}  // namespace rtv

#else
// clang 14 (the fuzzing build) has no std::expected with this libstdc++: the
// part of it this program uses.
#include <optional>
#include <type_traits>

namespace rtv {

struct Error {
  template <class... A>
  explicit Error(A&&... args) : failure(std::forward<A>(args)...) {}
  Failure failure;
};

template <class T>
class Result {
 public:
  template <class U = T>
    requires(!std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : value_(std::forward<U>(value)) {}
  Result(Error e) : error_(std::move(e.failure)) {}
  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& value() { return *value_; }
  const Failure& error() const { return error_; }

 private:
  std::optional<T> value_;
  Failure error_{FailureCode::refused};
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : ok_(false), error_(std::move(e.failure)) {}
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Failure& error() const { return error_; }

 private:
  bool ok_ = true;
  Failure error_{FailureCode::refused};
};

}  // namespace rtv
#endif

namespace rtv {
inline Error fail(FailureCode code, std::string detail = {}) { return Error(Failure(code, std::move(detail))); }
// A request the main program turns down; `answer` is the text its caller gets, unchanged.
inline Error refuse(std::string answer) { return fail(FailureCode::refused, std::move(answer)); }
}  // namespace rtv

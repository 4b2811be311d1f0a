#pragma once
// A value or the reason it could not be made. std::expected would do, but
// the fuzzing build's clang 14 cannot use libstdc++'s <expected>.
#include <optional>
#include <utility>

#include "decode_failure.hpp"

namespace rtv::media {

struct Failed {
  DecodeFailure failure;
};
inline Failed fail(DecodeFailure f) { return {f}; }

template <class T>
class [[nodiscard]] Decoded {
 public:
  Decoded(T value) : value_(std::move(value)) {}
  Decoded(Failed f) : failure_(f.failure) {}
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  DecodeFailure error() const { return failure_; }

 private:
  std::optional<T> value_;
  DecodeFailure failure_ = DecodeFailure::heic_unreadable;
};

template <>
class [[nodiscard]] Decoded<void> {
 public:
  Decoded() = default;
  Decoded(Failed f) : ok_(false), failure_(f.failure) {}
  explicit operator bool() const { return ok_; }
  DecodeFailure error() const { return failure_; }

 private:
  bool ok_ = true;
  DecodeFailure failure_ = DecodeFailure::heic_unreadable;
};

}  // namespace rtv::media

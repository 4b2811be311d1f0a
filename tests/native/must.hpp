#pragma once
// A Result a test needs to hold: its value, or the test stops with the failure.
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "result.hpp"

namespace rtv::testing {

inline std::runtime_error failed(const Failure& failure) {
  std::ostringstream text;
  text << "unexpected failure: " << failure;
  return std::runtime_error(text.str());
}

template <class T>
T must(Result<T> result) {
  if (!result) throw failed(result.error());
  return std::move(*result);
}

inline void must(const Result<void>& result) {
  if (!result) throw failed(result.error());
}

/** The failure's code, or nothing when the Result holds a value. */
template <class T>
std::optional<FailureCode> failure_code(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().code;
}

}  // namespace rtv::testing

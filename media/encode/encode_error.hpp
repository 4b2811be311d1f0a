// Failures of the encoders, raised deep inside them (byte sinks, library
// callbacks) and caught where the engine answers the page. They carry the one
// Failure: `what()` is what the page is told, `failure.detail` is for the log.
#pragma once

#include <stdexcept>
#include <string>

#include "failure.hpp"

namespace rtv::media {

class EncodeError : public std::runtime_error {
 public:
  EncodeError(FailureCode code, std::string detail) : std::runtime_error(page_message(code)), failure(code, std::move(detail)) {}
  Failure failure;
};

}  // namespace rtv::media

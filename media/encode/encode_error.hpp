// Failures of the encoders. `what()` is the finished Spanish message the page
// shows; `detail` says what went wrong for the developer log.
#pragma once

#include <stdexcept>
#include <string>

#include "shared_values.hpp"

namespace rtv::media {

inline constexpr const char* kImageFailed = shared::messages::kImageFailed;
inline constexpr const char* kShadowFailed = shared::messages::kShadowFailed;
inline constexpr const char* kStripFailed = shared::messages::kStripFailed;
inline constexpr const char* kSaveFailed = shared::messages::kSaveFailed;

class EncodeError : public std::runtime_error {
public:
  EncodeError(const char* user_message, std::string detail_text)
      : std::runtime_error(user_message), detail(std::move(detail_text)) {}
  std::string detail;
};

}  // namespace rtv::media

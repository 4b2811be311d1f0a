#pragma once
#include <expected>
#include <string>

namespace rtv {
// Failures carry a finished text: it is what the page receives.
template <class T>
using Result = std::expected<T, std::string>;
using Error = std::unexpected<std::string>;
}  // namespace rtv

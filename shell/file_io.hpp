#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace rtv {

// Bytes go to a temporary file beside the target, which then replaces the
// target by rename: a failed write leaves the old file and no partial one.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace rtv

#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace rtv {

// Bytes go to a temporary file beside the target, which then replaces the
// target by rename: a failed write leaves the old file and no partial one.
// A symbolic link is followed, so its target gets the bytes and the link
// stays. When the target's folder takes no new file but the target itself
// is writable, the target is rewritten in place (not atomic).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace rtv

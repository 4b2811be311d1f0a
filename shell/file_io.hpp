#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "file_scope.hpp"
#include "result.hpp"

namespace rtv {

// Bytes go to a temporary file beside the target, which then replaces the
// target by rename: a failed write leaves the old file and no partial one.
// The target is the scope's save target for `path`: a symbolic link is
// followed, so its target gets the bytes and the link stays. When the
// target's folder takes no new file, the bytes are staged whole in the
// scope's local data folder and committed from there, by the same rule as
// the engine's outputs (PendingOutput::commit_to).
Result<void> write_file_atomic(const FileScope& scope, const std::filesystem::path& path, std::string_view bytes);

// The most one read hands out; larger files are refused unread.
inline constexpr std::uint64_t kMaxReadBytes = 512ull * 1024 * 1024;

// Why a read was refused, for callers that word their own message.
struct ReadFailure {
  enum class Kind { system, not_a_file, too_large } kind = Kind::system;
  int error = 0;  // errno for `system`
};

// The whole of a regular file of at most `max_bytes`: the size is checked
// before anything is allocated, and again while reading in case the file
// grew. Folders, devices and pipes are refused without blocking. The error
// text names the path; `why`, when given, says what failed.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                    ReadFailure* why = nullptr);

}  // namespace rtv

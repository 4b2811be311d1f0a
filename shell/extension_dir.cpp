/*
 * Reads the program's own path from /proc and derives from it the folder that holds the web
 * extension.
 */
#include "extension_dir.hpp"

#include <system_error>

namespace rtv {

std::optional<std::filesystem::path> web_extension_dir(const std::filesystem::path& executable) {
  std::error_code ec;
  const auto dir = executable.parent_path();
  for (const auto& candidate : {dir / "webext", dir / ".." / "lib" / "rerar-talvea-vovi"}) {
    // For /usr/bin/x the second candidate starts as /usr/bin/../lib, which canonicalising turns
    // into a path under /usr/lib.
    if (std::filesystem::is_directory(candidate, ec)) return std::filesystem::weakly_canonical(candidate, ec);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace rtv

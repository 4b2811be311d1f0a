#pragma once
// What the page's file operations may touch: logo.* directly inside the
// local data directory, the application directories themselves, and each
// path the save dialog answered during this run.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "result.hpp"
#include "shared_values.hpp"

namespace rtv {

struct AppDirectories {
  std::filesystem::path config, data, local_data, cache, log;
};

// Base directory code the page uses for the local data directory.
inline constexpr int kBaseDirAppLocalData = static_cast<int>(shared::page::kAppLocalDataDir);

class FileScope {
 public:
  explicit FileScope(AppDirectories dirs);

  // Resolves a page path against an optional base directory code; refuses
  // relative paths without a base, unknown codes and NUL bytes.
  Result<std::filesystem::path> resolve(std::string_view path, std::optional<int> base_dir) const;

  bool allows(const std::filesystem::path& path) const;

  // The file a save onto `path` writes, if this scope allows that file. A
  // symbolic link is followed, a chain of them too, and a dangling one names
  // the file to create: the link stays a link and its target gets the bytes.
  // Every save resolves its target here and nowhere else.
  Result<std::filesystem::path> save_target(const std::filesystem::path& path) const;

  // Thread-safe: the save command runs on a worker thread.
  Result<void> allow_file(const std::filesystem::path& path);

  const AppDirectories& directories() const { return dirs_; }

 private:
  AppDirectories dirs_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> allowed_;
};

// The file a path names once a symbolic link in its last part is followed,
// also a dangling one (its target may not exist yet). At most 40 links, as
// the system's own resolution; nothing for a loop or a longer chain.
std::optional<std::filesystem::path> follow_links(const std::filesystem::path& path);

// Absolute, lexically normal form with every existing symbolic link resolved
// and a link in the last part followed.
std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path);

}  // namespace rtv

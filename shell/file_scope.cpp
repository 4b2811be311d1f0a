#include "file_scope.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace rtv {

std::optional<fs::path> follow_links(const fs::path& path) {
  fs::path p = path;
  // The same bound as the system's own link resolution: 40 links are
  // followed, the 41st is ELOOP.
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops == 40) return std::nullopt;
    std::error_code ec;
    auto target = fs::read_symlink(p, ec);
    if (ec) return std::nullopt;
    if (target.is_absolute()) {
      p = target;
    } else {
      // Relative to the link's real folder: ".." in the target must climb
      // from where the link really is.
      auto dir = fs::weakly_canonical(p.parent_path(), ec);
      if (ec) return std::nullopt;
      p = dir / target;
    }
  }
}

std::optional<fs::path> canonical_form(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  auto followed = follow_links(path);
  if (!followed) return std::nullopt;
  std::error_code ec;
  // weakly_canonical resolves links in the part that exists and normalises
  // the rest, so "a/../b" and link tricks end up as the real target.
  auto c = fs::weakly_canonical(*followed, ec);
  if (ec) return std::nullopt;
  c = c.lexically_normal();
  for (const auto& part : c) {
    if (part == "..") return std::nullopt;
  }
  return c;
}

FileScope::FileScope(AppDirectories dirs) : dirs_(std::move(dirs)) {}

Result<fs::path> FileScope::resolve(std::string_view path, std::optional<int> base_dir) const {
  if (path.empty()) return refuse("path is empty");
  if (path.find('\0') != std::string_view::npos) return refuse("path contains a NUL byte");
  fs::path p{std::string(path)};
  if (p.is_absolute()) return p;
  if (!base_dir) return refuse("path is not absolute: " + std::string(path));
  if (*base_dir != kBaseDirAppLocalData) return refuse("unknown base directory " + std::to_string(*base_dir));
  return dirs_.local_data / p;
}

bool FileScope::allows(const fs::path& path) const {
  auto c = canonical_form(path);
  if (!c) return false;

  // The application directories themselves (not their contents).
  for (const auto* dir : {&dirs_.config, &dirs_.data, &dirs_.local_data, &dirs_.cache, &dirs_.log}) {
    if (dir->empty()) continue;
    if (auto d = canonical_form(*dir); d && *d == *c) return true;
  }

  // logo.<anything> directly inside the local data directory.
  if (!dirs_.local_data.empty()) {
    if (auto d = canonical_form(dirs_.local_data); d && c->parent_path() == *d) {
      auto name = c->filename().string();
      if (name.size() > 5 && name.starts_with("logo.")) return true;
    }
  }

  std::lock_guard lock(mutex_);
  return allowed_.contains(*c);
}

Result<fs::path> FileScope::save_target(const fs::path& path) const {
  if (!path.is_absolute()) return refuse("forbidden path: " + path.string());
  auto followed = follow_links(path);
  if (!followed) return refuse("failed to access " + path.string() + ": " + std::strerror(ELOOP));
  if (!allows(*followed)) return refuse("forbidden path: " + path.string());
  return *followed;
}

Result<void> FileScope::allow_file(const fs::path& path) {
  auto c = canonical_form(path);
  if (!c) return refuse("path cannot be added to the file scope: " + path.string());
  std::lock_guard lock(mutex_);
  allowed_.insert(*c);
  return {};
}

}  // namespace rtv

/*
 * Works out the application's directories from the environment. Only the data directory is
 * required: without it the whole call fails, while config, cache or log stay at their defaults
 * when no base is found for them.
 */
#include "app_dirs.hpp"

#include <cstdlib>

#include "app_identity.hpp"

namespace fs = std::filesystem;

namespace rtv {

namespace {
Result<fs::path> base(const char* variable, const char* fallback_under_home) {
  // An unset, empty or relative value is passed over in favour of HOME, so XDG_DATA_HOME=data with
  // HOME=/home/u gives /home/u/.local/share.
  if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute()) return fs::path(v);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return refuse(std::string("neither ") + variable + " nor HOME is set");
  return fs::path(home) / fallback_under_home;
}
}  // namespace

Result<AppDirectories> resolve_app_directories() {
  auto data = base("XDG_DATA_HOME", ".local/share");
  if (!data) return Error(data.error());
  auto config = base("XDG_CONFIG_HOME", ".config");
  auto cache = base("XDG_CACHE_HOME", ".cache");
  auto state = base("XDG_STATE_HOME", ".local/state");
  fs::path id{std::string(kIdentifier)};
  AppDirectories dirs;
  dirs.local_data = *data / id;
  // Both names mean the same directory here.
  dirs.data = dirs.local_data;
  if (config) dirs.config = *config / id;
  if (cache) dirs.cache = *cache / id;
  if (state) dirs.log = *state / id / "logs";
  return dirs;
}

}  // namespace rtv

// The file scope: any path text with any base directory code. A path it
// allows must be one of the application directories, a logo.* directly in
// the local data directory, or a file the save dialog answered.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "file_scope.hpp"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct World {
  fs::path root = fs::temp_directory_path() / "rtv-fuzz-scope";
  rtv::AppDirectories dirs;
  fs::path chosen;
  World() {
    dirs = {root / "config", root / "data", root / "local", root / "cache", root / "log"};
    fs::create_directories(dirs.local_data / "sub");
    fs::create_directories(root / "out");
    std::ofstream(dirs.local_data / "logo.png") << "x";
    std::error_code ec;
    // Links for the fuzzer to find: out of the folder, into it, and a loop.
    fs::create_symlink(root / "out", dirs.local_data / "fuera", ec);
    fs::create_symlink(dirs.local_data / "logo.png", root / "out" / "enlace.png", ec);
    fs::create_symlink(root / "out" / "bucle", root / "out" / "bucle", ec);
    chosen = root / "out" / "05-03-2024.png";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  rtv::FileScope scope(world.dirs);
  (void)scope.allow_file(world.chosen);

  FuzzedDataProvider in(data, size);
  std::optional<int> base;
  if (in.ConsumeBool()) base = in.ConsumeIntegral<int>();
  auto text = in.ConsumeRemainingBytesAsString();

  auto resolved = scope.resolve(text, base);
  if (!resolved) return 0;
  check(resolved->is_absolute());
  if (!scope.allows(*resolved)) return 0;

  auto c = rtv::canonical_form(*resolved);
  check(c.has_value());
  for (const auto& part : *c) check(part != "..");
  auto local = rtv::canonical_form(world.dirs.local_data);
  bool app_dir = false;
  for (const auto* d : {&world.dirs.config, &world.dirs.data, &world.dirs.local_data, &world.dirs.cache,
                        &world.dirs.log}) {
    app_dir = app_dir || rtv::canonical_form(*d) == c;
  }
  bool logo = c->parent_path() == *local && c->filename().string().starts_with("logo.") &&
              c->filename().string().size() > 5;
  bool answered = *c == rtv::canonical_form(world.chosen);
  check(app_dir || logo || answered);

  // A file the dialog answered is allowed right after.
  rtv::FileScope fresh(world.dirs);
  if (fresh.allow_file(*resolved)) check(fresh.allows(*resolved));
  return 0;
}

/*
 * Checks which folder rtv::web_extension_dir picks for a given program path, using real directory
 * trees. Each Layout row is one case: the test body builds the row's folders under a root in the
 * temp directory, asks for the folder, compares the answer and deletes the root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extension_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct Layout {
  const char* name;
  std::vector<const char*> dirs;  // made under a fresh root
  const char* exe;                // the program, relative to the root
  const char* want;               // relative to the root; empty: none
};

class ExtensionDir : public testing::TestWithParam<Layout> {};

TEST_P(ExtensionDir, FoundNextToTheProgram) {
  const auto& c = GetParam();
  const fs::path root = fs::temp_directory_path() / ("rtv-extdir-" + std::string(c.name));
  // The root's name is fixed per case, so a tree left by an earlier run is cleared first; a
  // leftover folder could change the answer.
  fs::remove_all(root);
  for (auto* d : c.dirs) fs::create_directories(root / d);
  auto found = rtv::web_extension_dir(root / c.exe);
  if (std::string(c.want).empty()) {
    EXPECT_FALSE(found);
  } else {
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, fs::weakly_canonical(root / c.want));
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ExtensionDir,
    testing::Values(Layout{"build_tree", {"build/webext"}, "build/rerar-talvea-vovi", "build/webext"},
                    Layout{"installed", {"usr/bin", "usr/lib/rerar-talvea-vovi"}, "usr/bin/rerar-talvea-vovi",
                           "usr/lib/rerar-talvea-vovi"},
                    Layout{"build_tree_wins", {"x/bin/webext", "x/lib/rerar-talvea-vovi"}, "x/bin/p", "x/bin/webext"},
                    Layout{"none", {"usr/bin"}, "usr/bin/rerar-talvea-vovi", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

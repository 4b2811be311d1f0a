/*
 * Checks which paths FileScope lets through, on a real folder tree made anew for each test and
 * removed afterwards. The fixture builds the scope; the tests then question it about fixed names,
 * paths resolved against a base directory, files allowed at run time and symbolic links.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "file_scope.hpp"

namespace fs = std::filesystem;
using rtv::FileScope;

namespace {

struct ScopeFixture : ::testing::Test {
  fs::path root;
  fs::path local;
  std::unique_ptr<FileScope> scope;

  void SetUp() override {
    char tmpl[] = "/tmp/rtv-scope-XXXXXX";
    root = mkdtemp(tmpl);
    local = root / "data" / "rev.app";
    fs::create_directories(local / "sub");
    fs::create_directories(root / "out");
    // The config, cache and state paths are named but not created; the config directory is still
    // expected to be allowed.
    rtv::AppDirectories dirs{root / "config/rev.app", local, local, root / "cache/rev.app", root / "state/rev.app/logs"};
    scope = std::make_unique<FileScope>(dirs);
  }
  void TearDown() override { fs::remove_all(root); }
};

}  // namespace

TEST_F(ScopeFixture, LocalDataLogoNamesAndDirectories) {
  struct Case {
    const char* name;
    fs::path path;
    bool allowed;
  };
  // The dot-dot rows show that a path is judged by where it leads: sub/../logo.png is the logo
  // itself. The look-alike row only extends the folder's name, so comparing the paths as text
  // prefixes would let it through.
  const Case cases[] = {
      {"logo.png", local / "logo.png", true},
      {"logo.jpg", local / "logo.jpg", true},
      {"bare logo. is no extension", local / "logo.", false},
      {"other name", local / "zozez.png", false},
      {"logo in a subfolder", local / "sub" / "logo.png", false},
      {"dot-dot back into the folder", local / "sub" / ".." / "logo.png", true},
      {"dot-dot out of the folder", local / ".." / "logo.png", false},
      {"the local data directory itself", local, true},
      {"the config directory itself", root / "config/rev.app", true},
      {"inside the config directory", root / "config/rev.app/settings.json", false},
      {"relative path", fs::path("logo.png"), false},
      {"prefix look-alike", fs::path(local.string() + "-evil") / "logo.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope->allows(c.path), c.allowed) << c.name;
}

TEST_F(ScopeFixture, ResolvesBaseDirectoryAndRefusesBadPaths) {
  auto r = scope->resolve("logo.png", 15);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, local / "logo.png");
  EXPECT_EQ(*scope->resolve("/abs/file.png", 15), fs::path("/abs/file.png"));
  EXPECT_FALSE(scope->resolve("logo.png", std::nullopt)) << "relative without a base";
  EXPECT_FALSE(scope->resolve("logo.png", 11)) << "another base directory";
  // The explicit length of 13 keeps the NUL and the four characters after it; built from the bare
  // literal, the view would end at logo.png.
  EXPECT_FALSE(scope->resolve(std::string_view("logo.png\0.txt", 13), 15)) << "NUL byte";
  EXPECT_FALSE(scope->resolve("", 15));
}

TEST_F(ScopeFixture, RunTimeFilesAllowExactlyThatFile) {
  auto chosen = root / "out" / "05-03-2024.png";
  EXPECT_FALSE(scope->allows(chosen));
  // Nothing exists at this path yet: a file can be allowed before it is written.
  ASSERT_TRUE(scope->allow_file(chosen));
  EXPECT_TRUE(scope->allows(chosen));
  EXPECT_TRUE(scope->allows(root / "out" / "." / "05-03-2024.png"));
  EXPECT_FALSE(scope->allows(root / "out" / "06-03-2024.png")) << "a sibling";
  EXPECT_FALSE(scope->allows(root / "out")) << "its folder";
  EXPECT_FALSE(scope->allow_file(fs::path("relative.png")));
}

TEST_F(ScopeFixture, SymbolicLinksCannotEscape) {
  // logo.png pointing outside the folder resolves to its target.
  std::ofstream(root / "secret.txt") << "x";
  fs::create_symlink(root / "secret.txt", local / "logo.png");
  // The name alone would pass, as the first test shows; the link's target decides.
  EXPECT_FALSE(scope->allows(local / "logo.png"));

  // A linked folder inside the data directory leading elsewhere.
  fs::create_directory_symlink(root / "out", local / "link");
  EXPECT_FALSE(scope->allows(local / "link" / "logo.png"));

  // An allowed file later replaced by a link to another file.
  auto chosen = root / "out" / "a.png";
  ASSERT_TRUE(scope->allow_file(chosen));
  fs::create_symlink(root / "secret.txt", chosen);
  // Having been allowed earlier is not enough: the path is resolved again when asked, and now
  // leads to secret.txt.
  EXPECT_FALSE(scope->allows(chosen));
}

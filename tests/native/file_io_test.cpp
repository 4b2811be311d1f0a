#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "file_io.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int entries_in(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/rtv-io-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(AtomicWrite, OntoSymbolicLinksWritesTheTargetAndKeepsTheLink) {
  struct Case {
    const char* name;
    // Builds the folder under `root`; returns the path the dialog answered.
    std::function<fs::path(const fs::path& root)> make;
    const char* target;  // relative to root: the file that must get the bytes
  };
  const Case cases[] = {
      {"link beside its target",
       [](const fs::path& r) {
         std::ofstream(r / "a" / "real.png") << "old";
         fs::create_symlink("real.png", r / "a" / "link.png");
         return r / "a" / "link.png";
       },
       "a/real.png"},
      {"relative link into another folder",
       [](const fs::path& r) {
         std::ofstream(r / "b" / "real.png") << "old";
         fs::create_symlink("../b/real.png", r / "a" / "link.png");
         return r / "a" / "link.png";
       },
       "b/real.png"},
      {"chain of links",
       [](const fs::path& r) {
         std::ofstream(r / "b" / "real.png") << "old";
         fs::create_symlink(r / "b" / "real.png", r / "b" / "step.png");
         fs::create_symlink(r / "b" / "step.png", r / "a" / "link.png");
         return r / "a" / "link.png";
       },
       "b/real.png"},
      {"dangling link creates its target",
       [](const fs::path& r) {
         fs::create_symlink(r / "b" / "new.png", r / "a" / "link.png");
         return r / "a" / "link.png";
       },
       "b/new.png"},
      {"link inside a linked folder",
       [](const fs::path& r) {
         std::ofstream(r / "b" / "real.png") << "old";
         fs::create_directory_symlink(r / "b", r / "a" / "dir");
         fs::create_symlink("real.png", r / "b" / "link.png");
         return r / "a" / "dir" / "link.png";
       },
       "b/real.png"},
  };
  for (const auto& c : cases) {
    TempDir t;
    fs::create_directories(t.path / "a");
    fs::create_directories(t.path / "b");
    auto answered = c.make(t.path);
    auto before = fs::read_symlink(answered);
    int in_a = entries_in(t.path / "a"), in_b = entries_in(t.path / "b");
    ASSERT_TRUE(rtv::write_file_atomic(answered, "new bytes")) << c.name;
    EXPECT_TRUE(fs::is_symlink(answered)) << c.name << ": the link stays a link";
    EXPECT_EQ(fs::read_symlink(answered), before) << c.name;
    EXPECT_EQ(slurp(t.path / c.target), "new bytes") << c.name;
    bool created = std::string(c.name).starts_with("dangling");
    EXPECT_EQ(entries_in(t.path / "a"), in_a) << c.name << ": no temporary file left";
    EXPECT_EQ(entries_in(t.path / "b"), in_b + (created ? 1 : 0)) << c.name << ": no temporary file left";
  }
}

TEST(AtomicWrite, LinkLoopIsRefused) {
  TempDir t;
  fs::create_symlink(t.path / "b.png", t.path / "a.png");
  fs::create_symlink(t.path / "a.png", t.path / "b.png");
  EXPECT_FALSE(rtv::write_file_atomic(t.path / "a.png", "x"));
  EXPECT_TRUE(fs::is_symlink(t.path / "a.png"));
  EXPECT_EQ(entries_in(t.path), 2);
}

// A folder that takes no new file, holding a file its user may write: the
// file is rewritten in place. Root ignores permissions, so the write runs in
// a child that drops to an ordinary user first.
TEST(AtomicWrite, ReadOnlyFolderWithAWritableTargetIsWrittenInPlace) {
  TempDir t;
  auto dir = t.path / "locked";
  fs::create_directories(dir);
  auto target = dir / "out.png";
  auto other = dir / "kept.png";
  std::ofstream(target) << "old";
  std::ofstream(other) << "old";
  chmod(target.c_str(), 0666);
  chmod(other.c_str(), 0444);
  chmod(t.path.c_str(), 0755);
  chmod(dir.c_str(), 0555);

  auto attempt = [&](const fs::path& p, const char* bytes) -> bool {
    if (geteuid() != 0) return static_cast<bool>(rtv::write_file_atomic(p, bytes));
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(rtv::write_file_atomic(p, bytes) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop to an ordinary user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  EXPECT_TRUE(attempt(target, "new bytes"));
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_FALSE(attempt(other, "never")) << "neither folder nor file writable";
  EXPECT_EQ(slurp(other), "old");
  EXPECT_FALSE(attempt(dir / "fresh.png", "never")) << "nothing to write in place";
  EXPECT_EQ(entries_in(dir), 2);
  chmod(dir.c_str(), 0755);
}

TEST(ReadWholeFile, RefusesWhatIsOverTheBoundOrNotAFile) {
  TempDir dir;
  std::ofstream(dir.path / "four.bin") << "abcd";
  std::ofstream(dir.path / "empty.bin");
  ::mkfifo((dir.path / "pipe").c_str(), 0600);
  using Kind = rtv::ReadFailure::Kind;
  struct Case {
    const char* name;
    fs::path path;
    std::uint64_t max_bytes;
    const char* bytes;  // nullptr: refused
    Kind kind;
  };
  const Case cases[] = {
      {"under the bound", dir.path / "four.bin", 5, "abcd", {}},
      {"exactly the bound", dir.path / "four.bin", 4, "abcd", {}},
      {"one byte over the bound", dir.path / "four.bin", 3, nullptr, Kind::too_large},
      {"empty file, bound 0", dir.path / "empty.bin", 0, "", {}},
      {"missing file", dir.path / "none.bin", 100, nullptr, Kind::system},
      {"folder", dir.path, 100, nullptr, Kind::not_a_file},
      {"pipe without a writer (must not block)", dir.path / "pipe", 100, nullptr, Kind::not_a_file},
      {"endless device", "/dev/zero", 100, nullptr, Kind::not_a_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rtv::ReadFailure why;
    auto got = rtv::read_whole_file(c.path, c.max_bytes, &why);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.bytes);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(why.kind, c.kind);
    EXPECT_NE(got.error().find(c.path.string()), std::string::npos) << "the text names the file: " << got.error();
  }
}

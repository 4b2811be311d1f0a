#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "file_io.hpp"
#include "ordinary_user.hpp"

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

// A folder that takes no new file, holding a file its user may write: the
// file is rewritten in place.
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
  rtv::FileScope scope({});
  for (const auto& p : {target, other, dir / "fresh.png"}) ASSERT_TRUE(scope.allow_file(p));

  auto attempt = [&](const fs::path& p, const char* bytes) {
    auto written = rtv_test::succeeds_as_ordinary_user([&] { return static_cast<bool>(rtv::write_file_atomic(scope, p, bytes)); });
    EXPECT_TRUE(written) << "could not drop to an ordinary user";
    return written.value_or(false);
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
    EXPECT_NE(got.error().detail.find(c.path.string()), std::string::npos) << "the text names the file: " << got.error();
  }
}

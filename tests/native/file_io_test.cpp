#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "file_io.hpp"
#include "output_file.hpp"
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
// whole result is staged in the program's folder and then copied over that
// file, whether the page gave the bytes or the engine wrote them into a
// staged output. Anything else is refused and changes nothing. The folder
// lies on this file system or on another one (tmpfs), where the commit
// first tries a copy beside the target.
TEST(AtomicWrite, ReadOnlyFolderOneRuleForBothPaths) {
  struct Case {
    const char* name;
    const char* file;        // in the locked folder
    const char* existing;    // its old bytes, or nullptr if it does not exist
    mode_t mode;             // of the existing file
    bool written;
  };
  const Case cases[] = {
      {"a writable file is replaced", "out.png", "old", 0666, true},
      {"an empty writable file is replaced", "empty.png", "", 0666, true},
      {"a read-only file is refused", "kept.png", "old", 0444, false},
      {"no file to replace: refused", "fresh.png", nullptr, 0, false},
  };
  const std::string bytes(300 * 1024 + 5, 'n');
  for (const char* parent : {"/tmp", "/dev/shm"}) {
    for (const bool engine : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(parent) + (engine ? ", engine: " : ", page: ") + c.name);
        TempDir t, data;
        std::string tmpl = std::string(parent) + "/rtv-locked-XXXXXX";
        const fs::path outside = ::mkdtemp(tmpl.data());
        const auto dir = outside / "locked", staging = data.path / "rev.app";
        fs::create_directories(dir);
        fs::create_directories(staging);
        const auto target = dir / c.file;
        if (c.existing) {
          std::ofstream(target) << c.existing;
          chmod(target.c_str(), c.mode);
        }
        for (const auto& open : {outside, t.path, data.path}) chmod(open.c_str(), 0755);
        chmod(staging.c_str(), 0777);
        chmod(dir.c_str(), 0555);
        rtv::FileScope scope({{}, staging, staging, {}, {}});
        ASSERT_TRUE(scope.allow_file(target));

        auto written = rtv_test::succeeds_as_ordinary_user([&] {
          if (!engine) return static_cast<bool>(rtv::write_file_atomic(scope, target, bytes));
          auto output = rtv::PendingOutput::open_staged(staging);
          if (!output || ::write(output->fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
          return static_cast<bool>(output->commit_to(scope, target));
        });
        ASSERT_TRUE(written) << "could not drop to an ordinary user";
        EXPECT_EQ(*written, c.written);
        if (c.written) {
          EXPECT_EQ(slurp(target), bytes);
        } else if (c.existing) {
          EXPECT_EQ(slurp(target), c.existing);
        } else {
          EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_EQ(entries_in(dir), c.existing ? 1 : 0) << "nothing new in the locked folder";
        EXPECT_EQ(entries_in(staging), 0) << "nothing left in the staging folder";
        chmod(dir.c_str(), 0755);
        fs::remove_all(outside);
      }
    }
  }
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

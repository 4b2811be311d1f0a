// Outputs written through a descriptor, staged in the program's own folder:
// the target changes only on commit, and nothing of a failed, cancelled or
// orphaned output stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "output_file.hpp"

namespace fs = std::filesystem;
using rtv::PendingOutputs;

namespace {

struct OutputFixture : ::testing::Test {
  fs::path root;
  fs::path out;
  fs::path local;  // where outputs are staged
  std::unique_ptr<rtv::FileScope> scope;

  void SetUp() override {
    char tmpl[] = "/tmp/rtv-output-XXXXXX";
    root = mkdtemp(tmpl);
    out = root / "out";
    fs::create_directories(out);
    local = root / "data/rev.app";
    fs::create_directories(local);
    scope = std::make_unique<rtv::FileScope>(
        rtv::AppDirectories{root / "config", local, local, root / "cache", root / "log"});
  }
  void TearDown() override { fs::remove_all(root); }

  std::vector<std::string> listing(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::optional<std::string> contents(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void write_through(int fd, const std::string& bytes) {
    // As the web process does: through its own copy of the descriptor.
    const int copy = ::dup(fd);
    ASSERT_GE(copy, 0);
    ASSERT_EQ(::write(copy, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(copy);
  }
};

}  // namespace

TEST_F(OutputFixture, TargetChangesOnlyWhenCommitted) {
  struct Case {
    const char* name;
    bool existed;
    std::function<void(PendingOutputs&, std::uint64_t)> end;
    std::optional<std::string> expected;  // the target afterwards
  };
  const fs::path target = out / "05-03-24 (lote de archivos).zip";
  const Case cases[] = {
      {"new file committed", false, [&](PendingOutputs& o, std::uint64_t id) { ASSERT_TRUE(o.commit_to(id, target)); }, "NEW BYTES"},
      {"existing file replaced", true, [&](PendingOutputs& o, std::uint64_t id) { ASSERT_TRUE(o.commit_to(id, target)); }, "NEW BYTES"},
      {"failure mid-batch: abandoned", true, [](PendingOutputs& o, std::uint64_t id) { o.abandon(id); }, "OLD"},
      {"new file abandoned", false, [](PendingOutputs& o, std::uint64_t id) { o.abandon(id); }, std::nullopt},
      {"web process died", true, [](PendingOutputs& o, std::uint64_t) { o.abandon_all(); }, "OLD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    if (c.existed) std::ofstream(target) << "OLD";
    ASSERT_TRUE(scope->allow_file(target));
    PendingOutputs outputs(*scope);
    auto opened = outputs.open_staged();
    ASSERT_TRUE(opened) << opened.error();
    write_through(opened->fd, "NEW ");
    write_through(opened->fd, "BYTES");
    // Mid-write the target still holds what it held, and its folder nothing more.
    EXPECT_EQ(contents(target), c.existed ? std::optional<std::string>("OLD") : std::nullopt);
    EXPECT_EQ(listing(out).size(), c.existed ? 1u : 0u);
    EXPECT_EQ(listing(local).size(), 1u);
    c.end(outputs, opened->id);
    EXPECT_EQ(contents(target), c.expected);
    EXPECT_EQ(listing(out), c.expected ? std::vector<std::string>{target.filename()} : std::vector<std::string>{});
    EXPECT_TRUE(listing(local).empty());
    EXPECT_EQ(outputs.open_count(), 0u);
  }
}

TEST_F(OutputFixture, RegistryGoingAwayLeavesNoTemporaryFile) {
  {
    PendingOutputs outputs(*scope);
    auto opened = outputs.open_staged();
    ASSERT_TRUE(opened);
    write_through(opened->fd, "partial");
    EXPECT_EQ(listing(local).size(), 1u);
  }
  EXPECT_TRUE(listing(local).empty());
}

// A start removes what a run that died left staged, but never an output
// that a running instance (here: this process) still holds, nor anything
// that is not a staged output.
TEST_F(OutputFixture, AStartRemovesOnlyAbandonedOutputs) {
  PendingOutputs outputs(*scope);
  auto held = outputs.open_staged();
  ASSERT_TRUE(held);
  write_through(held->fd, "in flight");
  std::ofstream(local / ".output.Ab12Cd") << "left by a run that died";
  std::ofstream(local / "logo.png") << "the remembered strip";
  fs::create_directories(local / ".output.folder");

  ASSERT_TRUE(rtv::remove_abandoned_outputs(local));
  auto left = listing(local);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".output.Ab12Cd"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "logo.png"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".output.folder"), 1);
  EXPECT_EQ(left.size(), 3u) << "the held output stays";
  ASSERT_TRUE(scope->allow_file(out / "x.zip"));
  ASSERT_TRUE(outputs.commit_to(held->id, out / "x.zip"));
  EXPECT_EQ(contents(out / "x.zip"), "in flight");
  EXPECT_TRUE(rtv::remove_abandoned_outputs(root / "missing")) << "no folder yet is not a failure";
}

TEST_F(OutputFixture, RefusedOutsideTheScopeAndForUnknownOutputs) {
  PendingOutputs outputs(*scope);
  const fs::path chosen = out / "05-03-24.pdf";
  ASSERT_TRUE(scope->allow_file(chosen));
  // A sibling of the chosen file, and the chosen name without its folder.
  for (const fs::path& p : {out / "sibling.pdf", fs::path("05-03-24.pdf")}) {
    SCOPED_TRACE(p);
    auto opened = outputs.open_staged();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(outputs.commit_to(opened->id, p));
  }
  EXPECT_TRUE(listing(out).empty());
  EXPECT_TRUE(listing(local).empty());
  EXPECT_FALSE(outputs.commit_to(42, chosen));
  auto opened = outputs.open_staged();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(outputs.commit_to(opened->id, chosen));
  // Committed once: a second commit of the same output is refused.
  EXPECT_FALSE(outputs.commit_to(opened->id, chosen));
}

TEST_F(OutputFixture, ModeOfANewFileAndOfAReplacedOne) {
  const fs::path fresh = out / "a.jpg", kept = out / "b.jpg";
  std::ofstream(kept) << "old";
  ::chmod(kept.c_str(), 0640);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  PendingOutputs outputs(*scope);
  for (const auto& [path, mode] : {std::pair{fresh, 0666 & ~mask}, std::pair{kept, mode_t{0640}}}) {
    ASSERT_TRUE(scope->allow_file(path));
    auto opened = outputs.open_staged();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(outputs.commit_to(opened->id, path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
}

// Staged outputs wait on disk, in the program's folder; the target may lie on
// another file system (here tmpfs), where the output is copied beside the
// target and renamed there. Either way the target gets every byte, the mode
// a plain create gives or the mode of the file it replaces, and no temporary
// file stays beside it or in the staging folder.
TEST(StagedCommit, BytesAndModeOnTheSameAndOnAnotherFileSystem) {
  struct Case {
    const char* name;
    const char* target_folder_in;
    std::optional<mode_t> existing;  // the target's mode before, if it exists
    bool through_link;
    mode_t expected;
  };
  // Under umask 027 a plain create makes 0640; 0604 could only come from the old file.
  const Case cases[] = {
      {"new file, same file system", "/tmp", std::nullopt, false, 0640},
      {"new file, another file system", "/dev/shm", std::nullopt, false, 0640},
      {"existing file, same file system", "/tmp", 0604, false, 0604},
      {"existing file, another file system", "/dev/shm", 0604, false, 0604},
      {"existing file behind a link, another file system", "/dev/shm", 0604, true, 0604},
  };
  // More than one round of the plain read/write copy, and not a round number.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
  struct Umask {
    mode_t old = ::umask(027);
    ~Umask() { ::umask(old); }
  } umask_027;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto temp_dir = [](const std::string& in) {
      std::string tmpl = in + "/rtv-staged-XXXXXX";
      return fs::path(::mkdtemp(tmpl.data()));
    };
    const fs::path staging = temp_dir("/tmp"), folder = temp_dir(c.target_folder_in);
    struct stat staging_st {}, folder_st {};
    ASSERT_EQ(::stat(staging.c_str(), &staging_st), 0);
    ASSERT_EQ(::stat(folder.c_str(), &folder_st), 0);
    EXPECT_EQ(staging_st.st_dev != folder_st.st_dev, std::string(c.target_folder_in) != "/tmp");
    const fs::path target = folder / "05-03-24.png";
    if (c.existing) {
      std::ofstream(target) << "OLD";
      ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
    }
    const fs::path answered = c.through_link ? folder / "enlace.png" : target;
    if (c.through_link) fs::create_symlink(target.filename(), answered);
    rtv::FileScope scope({});
    ASSERT_TRUE(scope.allow_file(answered));

    auto output = rtv::PendingOutput::open_staged(staging);
    ASSERT_TRUE(output) << output.error();
    OutputFixture::write_through(output->fd(), bytes);
    auto committed = output->commit_to(scope, answered);
    ASSERT_TRUE(committed) << committed.error();

    const auto got = OutputFixture::contents(target);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), bytes.size());
    EXPECT_TRUE(*got == bytes) << "the target holds the staged bytes";
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    std::vector<fs::path> beside;
    for (const auto& e : fs::directory_iterator(folder)) beside.push_back(e.path());
    std::sort(beside.begin(), beside.end());
    std::vector<fs::path> want{target};
    if (c.through_link) want.push_back(answered);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(beside, want) << "no temporary file beside the target";
    EXPECT_TRUE(fs::is_empty(staging)) << "no temporary file in the staging folder";
    fs::remove_all(staging);
    fs::remove_all(folder);
  }
}

/*
 * Runs the opened-file functions against real files in a temporary folder, then drives OpenedFiles
 * with made-up paths that are never read from disk. Failures are compared by their exact Spanish
 * text, so rewording a message means changing the expectation here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "opened_files.hpp"
#include "ordinary_user.hpp"

namespace fs = std::filesystem;

namespace {

// Each test gets its own new folder. mkdtemp writes the final name into its argument, hence the
// writable array.
struct OpenedFilesFixture : ::testing::Test {
  fs::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/rtv-opened-XXXXXX";
    root = mkdtemp(tmpl);
  }
  void TearDown() override {
    // Removing the contents needs owner write and search rights on the folder, whatever mode a
    // test left it with.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
  }
  std::string make(const std::string& name, const std::string& bytes) {
    auto p = root / name;
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

}  // namespace

TEST_F(OpenedFilesFixture, DescribesEachFileOrSaysWhyItCannotBeOpened) {
  auto photo = make("foto.jpg", "0123456789");
  auto big = make("grande.pdf", std::string(2048, 'x'));
  fs::create_directories(root / "carpeta.png");
  struct Case {
    const char* name;
    std::string path;
    std::string shown;
    std::optional<std::string> error;
    std::uint64_t size;
  };
  // The limit passed below is 1024 bytes, so 2048 is refused yet still reported as the size, and
  // the message shows the limit as 0 whole MB.
  const Case cases[] = {
      {"a readable file", photo, "foto.jpg", std::nullopt, 10},
      {"missing", (root / "nada.jpg").string(), "nada.jpg", "No se encontró el archivo nada.jpg.", 0},
      {"a folder", (root / "carpeta.png").string(), "carpeta.png", "carpeta.png no es un archivo.", 0},
      {"over the limit", big, "grande.pdf", "grande.pdf es demasiado grande para abrirlo (más de 0 MB).", 2048},
      {"an address that is no local path", "sftp://host/x.jpg", "x.jpg", "No se encontró el archivo x.jpg.", 0},
  };
  for (const auto& c : cases) {
    auto info = rtv::describe_opened_file(c.path, 1024);
    EXPECT_EQ(info.name, c.shown) << c.name;
    EXPECT_EQ(info.error, c.error) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
  }
}

TEST_F(OpenedFilesFixture, UnreadableFileAndInvalidNameBytes) {
  // Mode 0 does not stop root, hence the ordinary user below. mkdtemp makes the folder 0700, which
  // that user could not enter, so it is opened to 0755.
  auto locked = make("cerrada.png", "x");
  ::chmod(locked.c_str(), 0);
  ::chmod(root.c_str(), 0755);
  // Under root the work runs in a forked child and only a string comes back, so a missing error is
  // sent as "readable", which fails the comparison.
  auto error = rtv_test::as_ordinary_user([&] { return rtv::describe_opened_file(locked).error.value_or("readable"); });
  ASSERT_TRUE(error) << "could not drop to an ordinary user";
  EXPECT_EQ(*error, "No se tiene permiso para leer cerrada.png.");
  // 0xFF never occurs in UTF-8. The file keeps that byte on disk, while the reported name has
  // U+FFFD (EF BF BD) in its place.
  auto odd = make(std::string("a\xff") + ".jpg", "x");
  auto info = rtv::describe_opened_file(odd);
  EXPECT_FALSE(info.error);
  EXPECT_EQ(info.name, "a\xEF\xBF\xBD.jpg") << "the page gets valid UTF-8";
}

TEST_F(OpenedFilesFixture, ReadingChecksTheSizeFirst) {
  auto small = make("a.png", "abc");
  auto big = make("b.png", std::string(5000, 'y'));
  EXPECT_EQ(rtv::read_opened_file(small, 1024).value(), "abc");
  auto refused = rtv::read_opened_file(big, 4096);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "b.png es demasiado grande para abrirlo (más de 0 MB).");
  // A refusal: the page is told its text unchanged.
  EXPECT_EQ(refused.error().code, rtv::FailureCode::refused);
  EXPECT_EQ(rtv::page_message(refused.error()), refused.error().detail);
  EXPECT_FALSE(rtv::read_opened_file((root / "no.png").string()));
  EXPECT_FALSE(rtv::read_opened_file(root.string())) << "a folder is not read";
}

TEST(OpenedFiles, LatestGroupIsHandedOutOnceAndStaysReadableUntilTheNextTake) {
  rtv::OpenedFiles opened;
  EXPECT_FALSE(opened.take()) << "nothing given";
  opened.arrive({});
  EXPECT_FALSE(opened.take()) << "an empty start gives no group";

  opened.arrive({"/a.jpg"});
  opened.arrive({"/b.jpg", "/c.jpg"});  // a second start before the page took the first
  // The later arrival replaced the waiting group instead of joining it, so /a.jpg is gone.
  auto group = opened.take();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->paths, (std::vector<std::string>{"/b.jpg", "/c.jpg"}));
  EXPECT_FALSE(opened.take()) << "handed out once";
  EXPECT_EQ(opened.path_of(group->id, 1).value(), "/c.jpg");
  EXPECT_EQ(opened.path_of(group->id, 1).value(), "/c.jpg") << "read again";
  EXPECT_FALSE(opened.path_of(group->id, 2)) << "past the end";

  opened.arrive({"/d.jpg"});
  EXPECT_EQ(opened.path_of(group->id, 0).value(), "/b.jpg") << "still readable until the page takes the next group";
  auto next = opened.take();
  ASSERT_TRUE(next);
  // With a reused id, the old group's index 0 would now resolve to /d.jpg, a different file.
  EXPECT_NE(next->id, group->id);
  auto stale = opened.path_of(group->id, 0);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().detail, "Los archivos abiertos ya no están disponibles.");
}

/*
 * Pins down which extensions a file name may carry, how a dialog's answer becomes a path, and how
 * a path is made valid UTF-8. The first two run through tables in which a null second field means
 * the input must be refused. An ASSERT comes before each dereference of a result, so a wrong
 * refusal ends the test instead of reading an empty value.
 */
#include <gtest/gtest.h>

#include "output_name.hpp"

TEST(OutputName, ExtensionRule) {
  struct Case {
    const char* name;
    const char* accepted;  // nullptr: refused
  };
  // The text after the last dot decides, or the whole name when it has no dot: "a.b.jpg" gives
  // "jpg", "png" gives itself, and "zip.tar" is refused for its "tar". Case and trailing spaces
  // count.
  const Case cases[] = {
      {"05-03-2024.png", "png"},
      {"05-03-2024 (lote de archivos).zip", "zip"},
      {"png", "png"},
      {".pdf", "pdf"},
      {"a.b.jpg", "jpg"},
      {"x.PNG", nullptr},
      {"x.jpeg", nullptr},
      {"x.webp", nullptr},
      {"x.", nullptr},
      {"", nullptr},
      {"x.png ", nullptr},
      {"zip.tar", nullptr},
  };
  for (const auto& c : cases) {
    auto ext = rtv::accepted_extension(c.name);
    if (c.accepted) {
      ASSERT_TRUE(ext) << c.name;
      EXPECT_EQ(*ext, c.accepted) << c.name;
    } else {
      EXPECT_FALSE(ext) << c.name;
    }
  }
  EXPECT_EQ(rtv::filter_label("zip"), "ZIP");
}

TEST(OutputName, DialogAnswers) {
  struct Case {
    const char* answer;
    const char* path;  // nullptr: refused with "URL is not a valid path"
  };
  // A file URL may have an empty host or localhost in any letter case; another host, a bad escape
  // or an encoded NUL refuses the whole answer.
  const Case cases[] = {
      {"/home/u/05-03-2024.png", "/home/u/05-03-2024.png"},
      {"file:///home/u/a%20b.png", "/home/u/a b.png"},
      {"file://localhost/home/u/a.png", "/home/u/a.png"},
      {"file://LocalHost/home/u/a.png", "/home/u/a.png"},
      {"FILE:///home/u/a.png", "/home/u/a.png"},  // found by fuzz_output_name: was taken as a relative path
      {"File://server/a.png", nullptr},
      {"file://server/share/a.png", nullptr},
      {"file://localhost.example/a.png", nullptr},
      {"file:///home/u/a%00.png", nullptr},
      {"file:///home/u/a%zz.png", nullptr},
      {"file://server", nullptr},
  };
  for (const auto& c : cases) {
    auto p = rtv::path_from_dialog_answer(c.answer);
    if (c.path) {
      ASSERT_TRUE(p) << c.answer;
      EXPECT_EQ(*p, c.path);
    } else {
      ASSERT_FALSE(p) << c.answer;
      EXPECT_EQ(p.error().detail, "URL is not a valid path");
    }
  }
}

// The explicit lengths, 21 and 15, keep the bytes after the NUL, which a plain C string would
// drop.
TEST(OutputName, DialogAnswerWithARawNulIsRefused) {
  // Found by fuzz_output_name: the NUL would cut the path at the system call.
  for (std::string_view answer : {std::string_view("file:///home/u/a\0.png", 21), std::string_view("/home/u/a\0b.png", 15)}) {
    auto p = rtv::path_from_dialog_answer(answer);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().detail, "URL is not a valid path");
  }
}

TEST(OutputName, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(rtv::to_valid_utf8("/tmp/año.png"), "/tmp/año.png");
  EXPECT_EQ(rtv::to_valid_utf8("/tmp/a\xff.png"), "/tmp/a\xEF\xBF\xBD.png");
  EXPECT_EQ(rtv::to_valid_utf8("\xC3"), "\xEF\xBF\xBD");
}

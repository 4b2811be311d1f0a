/*
 * Runs the command line parser on lists of string views and checks both outcomes it can return: a
 * parsed line, or an error with a detail text. A table covers files and flags, with test options
 * switched off, where an argument that looks like an option stays a file, and with them on. A
 * second test covers accepted options that carry a value after an equals sign.
 */
#include <gtest/gtest.h>

#include "command_line.hpp"

namespace {

struct Case {
  const char* name;
  bool testable;
  std::vector<std::string_view> args;
  std::vector<std::string> files;
  bool automation = false;
  bool single_instance = false;
  const char* error = nullptr;
};

}  // namespace

TEST(CommandLine, FilesAndTestOptions) {
  const Case cases[] = {
      {"no arguments", false, {}, {}},
      {"one path", false, {"foto.jpg"}, {"foto.jpg"}},
      {"release: what looks like an option is a file", false, {"--help", "--automation"}, {"--help", "--automation"}},
      {"release: a file address", false, {"file:///tmp/a%20b.png"}, {"file:///tmp/a%20b.png"}},
      {"testable: options and files mixed", true, {"--automation", "a.jpg", "--single-instance", "b.pdf"},
       {"a.jpg", "b.pdf"}, true, true},
      {"testable: after -- every argument is a file", true, {"--", "--automation"}, {"--automation"}},
      {"testable: a lone dash is a file", true, {"-"}, {"-"}},
      {"testable: unknown option", true, {"--help"}, {}, false, false, "unknown option --help"},
      {"testable: relative save answer", true, {"--save-answer=out.png"}, {}, false, false,
       "--save-answer takes an absolute path or cancel"},
  };
  for (const auto& c : cases) {
    auto line = rtv::parse_command_line(c.args, c.testable);
    // An error row ends here, because the checks below dereference line, which then holds no
    // value.
    if (c.error) {
      ASSERT_FALSE(line) << c.name;
      EXPECT_EQ(line.error().detail, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(line) << c.name << ": " << line.error();
    EXPECT_EQ(line->files, c.files) << c.name;
    // Has to match the testable argument even in rows that give no option, such as the lone dash.
    EXPECT_EQ(line->seams.enabled, c.testable) << c.name;
    EXPECT_EQ(line->seams.automation, c.automation) << c.name;
    EXPECT_EQ(line->seams.single_instance, c.single_instance) << c.name;
  }
}

TEST(CommandLine, SaveAnswerAndUrlLog) {
  std::vector<std::string_view> args{"--save-answer=cancel", "--open-url-log=/tmp/urls.log"};
  auto line = rtv::parse_command_line(args, true);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->seams.save_answer, "cancel");
  EXPECT_EQ(line->seams.open_url_log, "/tmp/urls.log");
  EXPECT_TRUE(line->files.empty());
}

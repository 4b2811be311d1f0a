/*
 * Fixes what the command channel accepts and refuses: escaped text, the options header, command
 * arguments, addresses to open, and the caller of a request. Each test feeds literal input to the
 * functions and shares no state with the others. Where cases sit in a table, the address or case
 * name is printed on failure, since the line number alone would not tell which one broke.
 */
#include <gtest/gtest.h>

#include "caller_check.hpp"
#include "channel_request.hpp"
#include "url_scope.hpp"

// "%C3%B1" is two escapes whose bytes form one UTF-8 character. A cut-off escape, digits that are
// not hexadecimal and an encoded NUL fail the whole decoding.
TEST(Channel, PercentDecoding) {
  EXPECT_EQ(*rtv::percent_decode("%2Ftmp%2Fa%20b.png"), "/tmp/a b.png");
  EXPECT_EQ(*rtv::percent_decode("logo.png"), "logo.png");
  EXPECT_EQ(*rtv::percent_decode("%C3%B1"), "ñ");
  EXPECT_FALSE(rtv::percent_decode("%2"));
  EXPECT_FALSE(rtv::percent_decode("%zz"));
  EXPECT_FALSE(rtv::percent_decode("logo.png%00.txt")) << "encoded NUL";
}

// The same JSON is read plain or percent-encoded. Unusable headers give nothing rather than a
// default number, and 15 written as a string is not converted.
TEST(Channel, OptionsHeader) {
  using H = std::map<std::string, std::string>;
  EXPECT_EQ(rtv::base_dir_from_header(H{{"options", "{\"baseDir\":15}"}}), 15);
  EXPECT_EQ(rtv::base_dir_from_header(H{{"options", "%7B%22baseDir%22%3A15%7D"}}), 15);
  EXPECT_EQ(rtv::base_dir_from_header(H{}), std::nullopt) << "missing";
  EXPECT_EQ(rtv::base_dir_from_header(H{{"options", "{baseDir:15"}}), std::nullopt) << "malformed";
  EXPECT_EQ(rtv::base_dir_from_header(H{{"options", "[15]"}}), std::nullopt) << "not an object";
  EXPECT_EQ(rtv::base_dir_from_header(H{{"options", "{\"baseDir\":\"15\"}"}}), std::nullopt) << "not a number";
}

TEST(Channel, Arguments) {
  EXPECT_TRUE(rtv::parse_arguments("{}"));
  // An empty body parses like an empty object, while an array is refused although it is valid
  // JSON.
  EXPECT_TRUE(rtv::parse_arguments(""));
  EXPECT_FALSE(rtv::parse_arguments("[1]"));
  EXPECT_FALSE(rtv::parse_arguments("{"));
  // The key is present but holds a number, so this exercises the wrong type rather than absence.
  // The error must name both the argument and the command.
  auto args = *rtv::parse_arguments("{\"filename\": 3}");
  auto missing = rtv::text_argument(args, "filename", "choose_output_path");
  // ASSERT ends the test here on an unexpected success, because the lines below read error(),
  // which requires a failed result.
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("filename"), std::string::npos);
  EXPECT_NE(missing.error().detail.find("choose_output_path"), std::string::npos);
}

TEST(Channel, UrlScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/a", true}, {"http://example.org", true},      {"mailto:a@b.c", true},
      {"tel:+34600000000", true},      {"ftp://example.org/f", false},    {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"https:\n//x", false},            {"HTTPS://example.org", false},
      {"", false},                     {"rtv://app/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rtv::url_allowed(c.url), c.allowed) << c.url;
}

TEST(Channel, CallerCheck) {
  // The baseline passes with no origin at all; the copy below shows that the program's own origin
  // passes too.
  rtv::CallerInfo ok{"POST", "rtv://app/__channel/exists", std::nullopt, true, "rtv://app/index.html", true};
  EXPECT_TRUE(rtv::caller_allowed(ok));
  auto same_origin_header = ok;
  same_origin_header.origin = "rtv://app";
  EXPECT_TRUE(rtv::caller_allowed(same_origin_header));

  struct Case {
    const char* name;
    rtv::CallerInfo info;
  };
  // Copies the accepted baseline and changes one field, so each refusal below can be put down to
  // that field alone.
  auto with = [&](auto change) {
    auto c = ok;
    change(c);
    return c;
  };
  const Case refused[] = {
      {"another view", with([](auto& c) { c.from_main_view = false; })},
      {"GET", with([](auto& c) { c.method = "GET"; })},
      {"foreign origin", with([](auto& c) { c.origin = "https://evil.example"; })},
      {"same scheme other host origin", with([](auto& c) { c.origin = "rtv://evil"; })},
      {"no marker", with([](auto& c) { c.has_marker = false; })},
      {"view shows another host", with([](auto& c) { c.view_uri = "rtv://evil/index.html"; })},
      {"view shows a file", with([](auto& c) { c.view_uri = "file:///tmp/x.html"; })},
      {"request to another host", with([](auto& c) { c.request_uri = "rtv://app.evil/__channel/exists"; })},
      {"not a channel path", with([](auto& c) { c.request_uri = "rtv://app/index.html"; })},
  };
  for (const auto& c : refused) EXPECT_FALSE(rtv::caller_allowed(c.info)) << c.name;

  EXPECT_TRUE(rtv::navigation_allowed("rtv://app/index.html"));
  EXPECT_FALSE(rtv::navigation_allowed("rtv://app.evil/index.html"));
  EXPECT_FALSE(rtv::navigation_allowed("file:///home/u/photo.jpg"));
  EXPECT_FALSE(rtv::navigation_allowed("https://example.org/"));
}

/*
 * Feeds made-up time points to the restart budget and the page crash policy and compares the whole
 * row of answers, so nothing waits on a real clock. The last test checks the crash page's HTML.
 */
#include <gtest/gtest.h>

#include <vector>

#include "page_crash.hpp"
#include "restart_budget.hpp"

using namespace std::chrono_literals;

TEST(RestartBudget, AFewRestartsWithinTheWindowThenNone) {
  struct Case {
    const char* name;
    std::vector<int> crashes_at_s;  // seconds after start
    std::vector<bool> restarted;
  };
  // With 3 restarts in 60 s, crashes at 0, 10, 20, 60 and 61 s show the edge: at 60 s the first is
  // exactly 60 s old and no longer counts, at 61 s three still do.
  const Case cases[] = {
      {"one crash", {0}, {true}},
      {"a start-up loop", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
      {"rare crashes", {0, 61, 122, 183, 244}, {true, true, true, true, true}},
      {"the oldest leaves the window", {0, 10, 20, 60, 61}, {true, true, true, true, false}},
      {"refused once, refused for good", {0, 1, 2, 3, 500}, {true, true, true, false, false}},
  };
  for (const auto& c : cases) {
    // A new budget for each case, since a refusal sticks.
    rtv::RestartBudget budget(3, 60s);
    auto start = rtv::RestartBudget::Clock::time_point{} + 1000s;
    std::vector<bool> got;
    for (int s : c.crashes_at_s) got.push_back(budget.allow(start + std::chrono::seconds(s)));
    EXPECT_EQ(got, c.restarted) << c.name;
  }
}

// The page comes back while the budget lasts; then the crash page, and when
// even that dies, the native label, for good.
TEST(PageCrashPolicy, ReloadsThenTheCrashPageThenTheLabel) {
  rtv::PageCrashPolicy policy;
  auto at = rtv::RestartBudget::Clock::time_point{} + 1000s;
  std::vector<rtv::CrashResponse> got;
  for (int i = 0; i < 7; ++i) got.push_back(policy.on_ended(i, at + std::chrono::seconds(i)));
  using R = rtv::CrashResponse;
  // The ends at 0, 1 and 2 s use up the reloads.
  const std::vector<R> expected{R::reload, R::reload, R::reload, R::show_crash_page,
                                R::show_crash_label, R::show_crash_label, R::show_crash_label};
  EXPECT_EQ(got, expected);
}

TEST(PageCrashPolicy, TheCrashPageIsPlainEscapedSpanish) {
  // An ampersand made by escaping is not escaped again: `<` gives `&lt;`, not `&amp;lt;`.
  EXPECT_EQ(rtv::html_escaped("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
  const auto page = rtv::crash_page_html();
  EXPECT_NE(page.find("<html lang=\"es\">"), std::string::npos);
  EXPECT_NE(page.find("<h1 id=\"fallo\">" + std::string(rtv::kCrashTitle) + "</h1>"), std::string::npos);
  EXPECT_NE(page.find(rtv::html_escaped(rtv::kCrashText)), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

#include <gtest/gtest.h>

#include <vector>

#include "restart_budget.hpp"

using namespace std::chrono_literals;

TEST(RestartBudget, AFewRestartsWithinTheWindowThenNone) {
  struct Case {
    const char* name;
    std::vector<int> crashes_at_s;  // seconds after start
    std::vector<bool> restarted;
  };
  const Case cases[] = {
      {"one crash", {0}, {true}},
      {"a start-up loop", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
      {"rare crashes", {0, 61, 122, 183, 244}, {true, true, true, true, true}},
      {"the oldest leaves the window", {0, 10, 20, 60, 61}, {true, true, true, true, false}},
      {"refused once, refused for good", {0, 1, 2, 3, 500}, {true, true, true, false, false}},
  };
  for (const auto& c : cases) {
    rtv::RestartBudget budget(3, 60s);
    auto start = rtv::RestartBudget::Clock::time_point{} + 1000s;
    std::vector<bool> got;
    for (int s : c.crashes_at_s) got.push_back(budget.allow(start + std::chrono::seconds(s)));
    EXPECT_EQ(got, c.restarted) << c.name;
  }
}

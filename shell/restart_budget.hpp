#pragma once
// How often a dying web process is brought back: a few restarts within a
// short window. A crash that comes back at every start (a damaged stored
// strip, say) would otherwise reload the page forever.
#include <chrono>
#include <deque>

namespace rtv {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RestartBudget(int restarts, Clock::duration window) : restarts_(restarts), window_(window) {}

  // Notes a crash at `now`; true when one more restart is allowed. Once it
  // says no, it keeps saying no: the user has been told.
  bool allow(Clock::time_point now);

 private:
  int restarts_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
  bool spent_ = false;
};

// Three restarts within a minute: a start-up crash loop ends after a few
// seconds, while a rare crash (a huge batch running out of memory) still
// gets its page back every time.
inline constexpr int kWebProcessRestarts = 3;
inline constexpr auto kWebProcessRestartWindow = std::chrono::seconds(60);

}  // namespace rtv

/*
 * Keeps the times of granted restarts, drops those a full window old, and refuses for good once
 * the rest reach the limit.
 */
#include "restart_budget.hpp"

namespace rtv {

bool RestartBudget::allow(Clock::time_point now) {
  if (spent_) return false;
  while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= restarts_) {
    spent_ = true;
    return false;
  }
  recent_.push_back(now);
  return true;
}

}  // namespace rtv

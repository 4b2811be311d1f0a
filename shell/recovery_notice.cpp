/*
 * Reading the notice clears it, so several raises before one take yield a single text.
 */
#include "recovery_notice.hpp"

namespace rtv {

std::optional<std::string> RecoveryNotice::take() {
  if (!pending_) return std::nullopt;
  pending_ = false;
  return std::string(kRecoveryText);
}

}  // namespace rtv

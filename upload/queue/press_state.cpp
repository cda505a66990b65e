#include "upload/queue/press_state.hpp"

#include <utility>

namespace pexa_upload::board {

void PressState::keep_failures(std::int64_t job, std::vector<pexa_store::upload_ledger::FailedFrame> failures) {
  std::lock_guard hold(failures_lock_);
  if (failures.empty()) failures_.erase(job);
  else failures_.insert_or_assign(job, std::move(failures));
}

std::vector<pexa_store::upload_ledger::FailedFrame> PressState::failures_of(std::int64_t job) const {
  std::lock_guard hold(failures_lock_);
  const auto it = failures_.find(job);
  return it == failures_.end() ? std::vector<pexa_store::upload_ledger::FailedFrame>{} : it->second;
}

void PressState::hand_over(std::int64_t job, std::optional<PressHandOver> entry) {
  std::lock_guard hold(hand_overs_lock_);
  if (entry)
    hand_overs_.insert_or_assign(job, std::move(*entry));
  else
    hand_overs_.erase(job);
}

std::optional<PressHandOver> PressState::hand_over_of(std::int64_t job) const {
  std::lock_guard hold(hand_overs_lock_);
  const auto it = hand_overs_.find(job);
  if (it == hand_overs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace pexa_upload::board

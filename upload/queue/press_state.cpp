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

std::shared_ptr<void> PressState::keep_for_run(std::int64_t job, std::uint32_t press, std::shared_ptr<void> held) {
  std::lock_guard hold(kept_lock_);
  auto& slot = kept_for_runs_[job];
  std::shared_ptr<void> replaced = std::move(slot.second);
  slot = {press, std::move(held)};
  return replaced;
}

std::shared_ptr<void> PressState::take_for_run(std::int64_t job, std::uint32_t press) {
  std::lock_guard hold(kept_lock_);
  const auto it = kept_for_runs_.find(job);
  if (it == kept_for_runs_.end() || it->second.first != press) return nullptr;
  std::shared_ptr<void> held = std::move(it->second.second);
  kept_for_runs_.erase(it);
  return held;
}

}  // namespace pexa_upload::board

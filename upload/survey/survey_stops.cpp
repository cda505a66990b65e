#include "upload/survey/survey_stops.hpp"

namespace pexa_upload::engine {

SurveyStops::Flag SurveyStops::enter(std::int64_t job, bool asked) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard hold(lock_);
  if (asked)
    flags_.insert_or_assign(job, flag);
  else
    unasked_.emplace(job, flag);
  return flag;
}

void SurveyStops::stop(std::int64_t job) {
  std::lock_guard hold(lock_);
  if (auto f = flags_.find(job); f != flags_.end()) f->second->exchange(true);
}

bool SurveyStops::stop_unasked() {
  std::lock_guard hold(lock_);
  for (auto& [job, flag] : unasked_) flag->exchange(true);
  return !unasked_.empty();
}

void SurveyStops::forget(std::int64_t job, const Flag& flag) {
  std::lock_guard hold(lock_);
  if (auto f = flags_.find(job); f != flags_.end() && f->second == flag) flags_.erase(f);
  auto [from, to] = unasked_.equal_range(job);
  for (auto f = from; f != to; ++f)
    if (f->second == flag) {
      unasked_.erase(f);
      break;
    }
}

bool SurveyStops::holds(std::int64_t job) const {
  std::lock_guard hold(lock_);
  return flags_.contains(job);
}

}  // namespace pexa_upload::engine

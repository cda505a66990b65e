#include "upload/survey/survey_stops.hpp"

namespace pexa_upload::engine {

SurveyStops::Flag SurveyStops::enter(std::int64_t job, bool asked) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (!asked) return flag;
  std::lock_guard hold(lock_);
  flags_.insert_or_assign(job, flag);
  return flag;
}

void SurveyStops::stop(std::int64_t job) {
  std::lock_guard hold(lock_);
  if (auto f = flags_.find(job); f != flags_.end()) f->second->exchange(true);
}

void SurveyStops::forget(std::int64_t job, const Flag& flag) {
  std::lock_guard hold(lock_);
  if (auto f = flags_.find(job); f != flags_.end() && f->second == flag) flags_.erase(f);
}

bool SurveyStops::holds(std::int64_t job) const {
  std::lock_guard hold(lock_);
  return flags_.contains(job);
}

}  // namespace pexa_upload::engine

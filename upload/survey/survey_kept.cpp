#include "upload/survey/survey_kept.hpp"

#include "upload/ledger/digests_file.hpp"
#include "upload/survey/steps.hpp"

namespace pexa_upload::engine {

namespace {

std::uint64_t of(const std::map<std::int64_t, std::uint64_t>& generations, std::int64_t job) {
  auto g = generations.find(job);
  return g == generations.end() ? 0 : g->second;
}

}  // namespace

void SurveyKept::forget_reading(std::int64_t job) {
  std::lock_guard hold(cache_lock_);
  cache_.erase(job);
  ++reading_generations_[job];
}

std::uint64_t SurveyKept::reading_generation(std::int64_t job) const {
  std::lock_guard hold(cache_lock_);
  return of(reading_generations_, job);
}

bool SurveyKept::keep_reading(std::int64_t job, std::uint64_t generation, KeptReading kept) {
  std::lock_guard hold(cache_lock_);
  if (of(reading_generations_, job) != generation) return false;
  cache_.insert_or_assign(job, std::move(kept));
  return true;
}

std::optional<KeptReading> SurveyKept::kept_reading(std::int64_t job, const std::string& account,
                                                    const std::string& token, SurveyFreshness fresh,
                                                    std::int64_t start_ms) const {
  if (fresh == SurveyFreshness::Refresh) return std::nullopt;
  std::lock_guard hold(cache_lock_);
  auto kept = cache_.find(job);
  if (kept == cache_.end() || kept->second.account != account || kept->second.token != token) return std::nullopt;
  const bool recent = kept->second.at_ms > start_ms || start_ms - kept->second.at_ms < kKeptReadingMs;
  if (fresh == SurveyFreshness::KeptIfRecent && !recent) return std::nullopt;
  return kept->second;
}

std::uint64_t SurveyKept::digests_generation(std::int64_t job) const {
  std::lock_guard hold(generation_lock_);
  return of(digests_generations_, job);
}

KeptDigests SurveyKept::take_digests(std::int64_t job) {
  std::lock_guard hold(digests_lock_);
  auto node = digests_.extract(job);
  return node ? std::move(node.mapped()) : KeptDigests{};
}

KeptDigests SurveyKept::digests(std::int64_t job) const {
  std::lock_guard hold(digests_lock_);
  const auto it = digests_.find(job);
  return it == digests_.end() ? KeptDigests{} : it->second;
}

bool SurveyKept::put_digests(std::int64_t job, std::uint64_t generation, KeptDigests digests) {
  if (digests_generation(job) != generation) return false;
  std::lock_guard hold(digests_lock_);
  digests_.insert_or_assign(job, std::move(digests));
  return true;
}

std::shared_ptr<ContentSeen> SurveyKept::contents(std::int64_t job) {
  std::lock_guard hold(contents_lock_);
  auto& seen = contents_[job];
  if (!seen) seen = std::make_shared<ContentSeen>();
  return seen;
}

std::shared_ptr<KeptChoices> SurveyKept::choices(std::int64_t job) {
  std::lock_guard hold(contents_lock_);
  auto& kept = choices_[job];
  if (!kept) kept = std::make_shared<KeptChoices>();
  return kept;
}

std::shared_ptr<PlanMade> SurveyKept::keep_plan(std::int64_t job, std::shared_ptr<PlanMade> made) {
  std::lock_guard hold(plan_lock_);
  std::swap(plan_, made);
  plan_job_ = job;
  return made;
}

std::shared_ptr<PlanMade> SurveyKept::take_plan(std::int64_t job) {
  std::lock_guard hold(plan_lock_);
  if (!plan_ || plan_job_ != job) return nullptr;
  return std::move(plan_);
}

void SurveyKept::mark_read(std::int64_t job) {
  std::lock_guard hold(marks_lock_);
  marks_.insert(job);
}

void SurveyKept::unmark_read(std::int64_t job) {
  std::lock_guard hold(marks_lock_);
  marks_.erase(job);
}

bool SurveyKept::read_marked(std::int64_t job) const {
  std::lock_guard hold(marks_lock_);
  return marks_.contains(job);
}

void SurveyKept::refresh(std::int64_t job) {
  forget_reading(job);
  {
    std::lock_guard hold(generation_lock_);
    ++digests_generations_[job];
  }
  {
    std::lock_guard hold(digests_lock_);
    digests_.erase(job);
  }
  {
    std::lock_guard hold(contents_lock_);
    contents_.erase(job);
    choices_.erase(job);
  }
  // Let go of once the lock is released.
  const std::shared_ptr<PlanMade> plan = take_plan(job);
  std::lock_guard hold(marks_lock_);
  marks_.erase(job);
}

asio::awaitable<void> refresh_job(asio::any_io_executor blocking, SurveyKept& kept, std::filesystem::path scan_dir,
                                  std::int64_t job) {
  kept.refresh(job);
  auto forgetting = run_step(blocking, [digests = scan_dir / kDigestsName] { return forget_digests_step(digests); });
  co_await std::move(forgetting);
}

}  // namespace pexa_upload::engine

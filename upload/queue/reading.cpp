#include "upload/queue/reading.hpp"

#include <algorithm>
#include <limits>

namespace pexa_upload::engine {

std::uint32_t bar_of(const Progressing& progress, std::uint64_t photo_bytes) {
  using Wide = unsigned __int128;
  Wide by_frames = 0;
  if (progress.frames != 0) by_frames = Wide(progress.taken) * kBarWhole / progress.frames;
  Wide by_bytes = 0;
  if (progress.before && progress.before->to_send != 0) by_bytes = Wide(photo_bytes) * kBarWhole / progress.before->to_send;
  return static_cast<std::uint32_t>(std::min<Wide>(std::max(by_frames, by_bytes), kBarMost));
}

MainCopy Reading::main() const {
  std::lock_guard hold(main_lock_);
  return MainCopy{queue_, progressing_};
}

void Reading::set_queue(QueueState state) {
  {
    std::lock_guard hold(main_lock_);
    if (queue_ == state) return;
    queue_ = std::move(state);
  }
  wake();
}

void Reading::pause_unless_running(Pause pause) {
  {
    std::lock_guard hold(main_lock_);
    if (queue_.is<QueueState::Running>()) return;
    QueueState paused = QueueState::Paused{std::move(pause)};
    if (queue_ == paused) return;
    queue_ = std::move(paused);
  }
  wake();
}

void Reading::start_progress(Progressing progress) {
  const JobKey job = progress.job;
  {
    std::lock_guard hold(main_lock_);
    progressing_ = std::move(progress);
  }
  hold_bar(job);
  wake();
}

void Reading::update_progress(const std::function<void(Progressing&)>& change) {
  std::lock_guard hold(main_lock_);
  if (progressing_) change(*progressing_);
}

void Reading::publish_progress(const std::function<void(Progressing&)>& change) {
  update_progress(change);
  wake();
}

void Reading::end_progress() {
  std::lock_guard hold(main_lock_);
  progressing_.reset();
}

void Reading::count_photo(JobKey job, const std::string& frame, std::uint64_t bytes) {
  std::lock_guard hold(counted_lock_);
  auto& counted = counted_[{job, frame}];
  auto& sum = counted_sums_[job];
  sum = sum - counted + bytes;
  counted = bytes;
}

void Reading::forget_counted(JobKey job) {
  std::lock_guard hold(counted_lock_);
  std::erase_if(counted_, [&](const auto& entry) { return entry.first.first == job; });
  counted_sums_.erase(job);
}

std::shared_ptr<FlyingPhoto> Reading::fly(JobKey job, std::string frame, std::uint64_t size) {
  auto photo = std::make_shared<FlyingPhoto>(job, std::move(frame), size);
  std::lock_guard hold(flying_lock_);
  flying_.push_back(photo);
  return photo;
}

void Reading::land(const std::shared_ptr<FlyingPhoto>& photo) {
  std::lock_guard hold(flying_lock_);
  std::erase(flying_, photo);
}

std::vector<Going> Reading::going(JobKey job) const {
  std::lock_guard hold(flying_lock_);
  std::vector<Going> out;
  for (const auto& photo : flying_)
    if (photo->job == job) out.push_back(Going{photo->frame, std::min(photo->sent.load(), photo->size), photo->size});
  return out;
}

void Reading::hold_bar(JobKey job) {
  std::lock_guard hold(bar_lock_);
  bar_job_ = job;
  bar_filled_ = 0;
}

std::optional<std::pair<JobKey, std::uint32_t>> Reading::held_bar() const {
  std::lock_guard hold(bar_lock_);
  if (!bar_job_) return std::nullopt;
  return std::pair{*bar_job_, bar_filled_};
}

PhotoBar Reading::photo_bytes_and_bar(const Progressing& progress) {
  std::lock_guard flying(flying_lock_);
  std::lock_guard counted(counted_lock_);
  std::lock_guard bar(bar_lock_);
  // Each photo once: the bytes counted for it, or those of it in flight where they are more.
  std::map<std::string, std::uint64_t> flown;
  for (const auto& photo : flying_) {
    if (photo->job != progress.job) continue;
    auto& value = flown[photo->frame];
    value = std::max(value, std::min(photo->sent.load(), photo->size));
  }
  const auto sum = counted_sums_.find(progress.job);
  unsigned __int128 total = sum == counted_sums_.end() ? 0 : sum->second;
  for (const auto& [frame, value] : flown) {
    const auto counted = counted_.find({progress.job, frame});
    const std::uint64_t before = counted == counted_.end() ? 0 : counted->second;
    if (value > before) total += value - before;
  }
  PhotoBar out;
  out.photo_bytes = total > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                      : static_cast<std::uint64_t>(total);
  out.filled = bar_of(progress, out.photo_bytes);
  if (bar_job_ == progress.job) {
    out.filled = std::max(out.filled, bar_filled_);
    bar_filled_ = out.filled;
  }
  return out;
}

void Reading::ask_to_wait(std::int64_t until_ms) {
  {
    std::lock_guard hold(wait_lock_);
    if (!wait_until_ || *wait_until_ < until_ms) wait_until_ = until_ms;
  }
  wake();
}

std::optional<std::int64_t> Reading::wait_deadline() const {
  std::lock_guard hold(wait_lock_);
  return wait_until_;
}

void Reading::set_renewal(std::shared_ptr<const std::atomic<std::uint32_t>> marker) {
  std::lock_guard hold(renewal_lock_);
  renewal_ = std::move(marker);
}

bool Reading::renewing() const {
  std::lock_guard hold(renewal_lock_);
  return renewal_ && renewal_->load() != 0;
}

void Reading::begin_stopping(JobKey job, std::uint32_t press) {
  std::lock_guard hold(stopping_lock_);
  stopping_.insert({job, press});
}

void Reading::end_stopping(JobKey job, std::uint32_t press) {
  std::lock_guard hold(stopping_lock_);
  stopping_.erase({job, press});
}

std::set<std::pair<JobKey, std::uint32_t>> Reading::stopping() const {
  std::lock_guard hold(stopping_lock_);
  return stopping_;
}

void Reading::set_start_timing(StartTiming timing) {
  std::lock_guard hold(timing_lock_);
  timing_ = std::move(timing);
}

std::optional<StartTiming> Reading::start_timing() const {
  std::lock_guard hold(timing_lock_);
  return timing_;
}

void Reading::record_reread(Reread reread) {
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  reread.at_ms = std::min(reread.at_ms, most);
  {
    std::lock_guard hold(rereads_lock_);
    if (rereads_.size() >= kRereadsHeld) rereads_.erase(rereads_.begin(), rereads_.end() - (kRereadsHeld - 1));
    rereads_.push_back(std::move(reread));
  }
  wake();
}

std::vector<Reread> Reading::rereads() const {
  std::lock_guard hold(rereads_lock_);
  return rereads_;
}

}  // namespace pexa_upload::engine

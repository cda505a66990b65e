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

void Reading::end_progress() {
  std::lock_guard hold(main_lock_);
  progressing_.reset();
}

void Reading::count_photo(JobKey job, const std::string& frame, std::uint64_t bytes) {
  std::lock_guard hold(counted_lock_);
  counted_[{job, frame}] = bytes;
}

void Reading::forget_counted(JobKey job) {
  std::lock_guard hold(counted_lock_);
  std::erase_if(counted_, [&](const auto& entry) { return entry.first.first == job; });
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
  std::map<std::string, std::uint64_t> bytes;
  for (const auto& [key, value] : counted_)
    if (key.first == progress.job) bytes[key.second] = value;
  for (const auto& photo : flying_) {
    if (photo->job != progress.job) continue;
    auto& value = bytes[photo->frame];
    value = std::max(value, std::min(photo->sent.load(), photo->size));
  }
  PhotoBar out;
  for (const auto& [frame, value] : bytes)
    out.photo_bytes = value > std::numeric_limits<std::uint64_t>::max() - out.photo_bytes
                          ? std::numeric_limits<std::uint64_t>::max()
                          : out.photo_bytes + value;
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

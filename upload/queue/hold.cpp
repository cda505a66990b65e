#include "upload/queue/hold.hpp"

namespace pexa_upload::hold {

Activity::Activity(awake::Holder holder, bool keep_awake) : holder_(std::move(holder)), keep_awake_(keep_awake) {}

bool Activity::uploading() const {
  std::lock_guard lock(mutex_);
  return holds_ != 0 || worker_;
}

Activity::Hold& Activity::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    activity_ = other.activity_;
    other.activity_ = nullptr;
  }
  return *this;
}

void Activity::Hold::release() {
  if (!activity_) return;
  std::lock_guard lock(activity_->mutex_);
  activity_->holds_ -= 1;
  activity_->tell_locked();
  activity_ = nullptr;
}

Activity::Hold Activity::hold_upload() {
  std::lock_guard lock(mutex_);
  holds_ += 1;
  tell_locked();
  return Hold(this);
}

Begin Activity::begin_install() {
  std::lock_guard lock(mutex_);
  if (worker_ || install_) return Begin::Refused;
  install_ = true;
  return Begin::Taken;
}

void Activity::end_install() {
  std::lock_guard lock(mutex_);
  install_ = false;
}

Begin Activity::begin_worker() {
  std::lock_guard lock(mutex_);
  if (install_ || worker_) return Begin::Refused;
  worker_ = true;
  tell_locked();
  return Begin::Taken;
}

void Activity::end_worker() {
  std::lock_guard lock(mutex_);
  worker_ = false;
  tell_locked();
}

bool Activity::take_asking() {
  std::lock_guard lock(mutex_);
  if (asking_) return false;
  asking_ = true;
  return true;
}

void Activity::clear_asking() {
  std::lock_guard lock(mutex_);
  asking_ = false;
}

bool Activity::keep_awake() const {
  std::lock_guard lock(mutex_);
  return keep_awake_;
}

void Activity::set_keep_awake(bool keep_awake) {
  std::lock_guard lock(mutex_);
  keep_awake_ = keep_awake;
  tell_locked();
}

void Activity::tell_locked() {
  bool wanted = keep_awake_ && (holds_ != 0 || worker_);
  if (wanted == told_) return;
  told_ = wanted;
  holder_.want(wanted);
}

}  // namespace pexa_upload::hold

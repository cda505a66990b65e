#include "upload/tasks/semaphore.hpp"

#include <vector>

namespace pexa_upload {

Permits& Permits::operator=(Permits&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    count_ = other.count_;
    other.count_ = 0;
  }
  return *this;
}

void Permits::release() {
  if (owner_ && count_ > 0) owner_->release(count_);
  count_ = 0;
}

std::uint32_t Semaphore::available() const {
  std::lock_guard hold(lock_);
  return available_;
}

bool Semaphore::try_acquire(std::uint32_t count) {
  count = clamp(count);
  std::lock_guard hold(lock_);
  if (!waiters_.empty() || available_ < count) return false;
  available_ -= count;
  return true;
}

void Semaphore::release(std::uint32_t count) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard hold(lock_);
    available_ = count > total_ - available_ ? total_ : available_ + count;
    while (!waiters_.empty() && waiters_.front().count <= available_) {
      available_ -= waiters_.front().count;
      ready.push_back(std::move(waiters_.front().resume));
      waiters_.pop_front();
    }
  }
  for (auto& resume : ready) resume();
}

void Semaphore::enqueue(std::uint32_t count, std::function<void()> resume) {
  {
    std::lock_guard hold(lock_);
    if (!waiters_.empty() || available_ < count) {
      waiters_.push_back(Waiter{count, std::move(resume)});
      return;
    }
    available_ -= count;
  }
  resume();
}

asio::awaitable<Permits> Semaphore::acquire(std::uint32_t count) {
  count = clamp(count);
  co_await async_acquire(count, asio::use_awaitable);
  co_return Permits(this, count);
}

}  // namespace pexa_upload

#include "upload/tasks/semaphore.hpp"

#include <vector>

namespace pexa_upload {

Permits& Permits::operator=(Permits&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    count_ = other.count_;
    other.count_ = 0;
  }
  return *this;
}

void Permits::release() {
  if (owner_ && count_ > 0) owner_->release(count_);
  count_ = 0;
}

namespace semaphore_detail {

void Count::release(std::uint32_t count) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard hold(lock);
    available = count > total - available ? total : available + count;
    while (!waiters.empty() && waiters.front().count <= available) {
      available -= waiters.front().count;
      ready.push_back(std::move(waiters.front().resume));
      waiters.pop_front();
    }
  }
  for (auto& resume : ready) resume();
}

void Count::enqueue(std::uint32_t count, std::function<void()> resume) {
  {
    std::lock_guard hold(lock);
    if (!waiters.empty() || available < count) {
      waiters.push_back(Waiter{count, std::move(resume)});
      return;
    }
    available -= count;
  }
  resume();
}

}  // namespace semaphore_detail

Semaphore::~Semaphore() {
  // Dropped outside the lock: a waiter's frame may hold permits of this count.
  std::deque<semaphore_detail::Count::Waiter> dropped;
  {
    std::lock_guard hold(count_->lock);
    dropped.swap(count_->waiters);
  }
}

std::uint32_t Semaphore::available() const {
  std::lock_guard hold(count_->lock);
  return count_->available;
}

std::optional<Permits> Semaphore::try_acquire(std::uint32_t count) {
  count = count_->clamp(count);
  std::lock_guard hold(count_->lock);
  if (!count_->waiters.empty() || count_->available < count) return std::nullopt;
  count_->available -= count;
  return Permits(count_, count);
}

asio::awaitable<Permits> Semaphore::acquire(std::uint32_t count) {
  // Permits free with nobody waiting before this task are taken at once: the task goes on where it
  // is instead of being handed to another thread of the executor (a wake-up a request of the
  // upload would pay twice, for its login and for its request permit).
  if (std::optional<Permits> free = try_acquire(count)) co_return std::move(*free);
  count = count_->clamp(count);
  // Held by the frame: the semaphore may go while this waits.
  std::shared_ptr<semaphore_detail::Count> owner = count_;
  co_await async_acquire(count, asio::use_awaitable);
  co_return Permits(std::move(owner), count);
}

}  // namespace pexa_upload

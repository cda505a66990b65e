#pragma once
// A counting semaphore of the async runtime: a task that waits for permits is suspended, not its
// thread. Waiters are served in arrival order, so a large request is not starved by small ones
// that come after it; a request for more than the total is cut to the total.
//
// Threading: every member may be called from any thread. A waiter resumes on its own executor.
//
// Permits hold the count they were taken from, not the semaphore: a task's frame taken down after
// the semaphore's owner (as the runtime's are at shutdown, in no set order) still gives its
// permits back into something alive. Waiters still queued when the semaphore goes are dropped.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pexa_upload {

namespace semaphore_detail {
struct Count;
}  // namespace semaphore_detail

// Permits held until released or destroyed.
class Permits {
 public:
  Permits() = default;
  Permits(std::shared_ptr<semaphore_detail::Count> owner, std::uint32_t count)
      : owner_(std::move(owner)), count_(count) {}
  Permits(Permits&& other) noexcept : owner_(std::move(other.owner_)), count_(other.count_) { other.count_ = 0; }
  Permits& operator=(Permits&& other) noexcept;
  Permits(const Permits&) = delete;
  Permits& operator=(const Permits&) = delete;
  ~Permits() { release(); }
  std::uint32_t count() const { return count_; }
  void release();

 private:
  std::shared_ptr<semaphore_detail::Count> owner_;
  std::uint32_t count_ = 0;
};

namespace semaphore_detail {

// What a semaphore counts, and who waits for it.
struct Count {
  struct Waiter {
    std::uint32_t count;
    std::function<void()> resume;
  };
  explicit Count(std::uint32_t total) : total(total), available(total) {}
  std::uint32_t clamp(std::uint32_t count) const { return count < total ? count : total; }
  void release(std::uint32_t count);
  void enqueue(std::uint32_t count, std::function<void()> resume);

  const std::uint32_t total;
  mutable std::mutex lock;
  std::uint32_t available;
  std::deque<Waiter> waiters;
};

}  // namespace semaphore_detail

class Semaphore {
 public:
  explicit Semaphore(std::uint32_t total) : count_(std::make_shared<semaphore_detail::Count>(total)) {}
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  std::uint32_t total() const { return count_->total; }
  std::uint32_t available() const;

  // Takes `count` permits (at most the total) without waiting, when they are free and nobody waits.
  std::optional<Permits> try_acquire(std::uint32_t count = 1);

  // Waits for `count` permits (at most the total), then completes.
  template <class Token>
  auto async_acquire(std::uint32_t count, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this, count](auto handler) {
          auto held = std::make_shared<decltype(handler)>(std::move(handler));
          count_->enqueue(count_->clamp(count), [held] {
            auto executor = asio::get_associated_executor(*held);
            asio::post(executor, std::move(*held));
          });
        },
        token);
  }

  // Waits for the permits and answers them held.
  asio::awaitable<Permits> acquire(std::uint32_t count = 1);

 private:
  std::shared_ptr<semaphore_detail::Count> count_;
};

}  // namespace pexa_upload

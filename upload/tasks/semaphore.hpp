#pragma once
// A counting semaphore of the async runtime: a task that waits for permits is suspended, not its
// thread. Waiters are served in arrival order, so a large request is not starved by small ones
// that come after it; a request for more than the total is cut to the total.
//
// Threading: every member may be called from any thread. A waiter resumes on its own executor.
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

namespace pexa_upload {

class Semaphore;

// Permits held until released or destroyed.
class Permits {
 public:
  Permits() = default;
  Permits(Semaphore* owner, std::uint32_t count) : owner_(owner), count_(count) {}
  Permits(Permits&& other) noexcept : owner_(other.owner_), count_(other.count_) { other.count_ = 0; }
  Permits& operator=(Permits&& other) noexcept;
  Permits(const Permits&) = delete;
  Permits& operator=(const Permits&) = delete;
  ~Permits() { release(); }
  std::uint32_t count() const { return count_; }
  void release();

 private:
  Semaphore* owner_ = nullptr;
  std::uint32_t count_ = 0;
};

class Semaphore {
 public:
  explicit Semaphore(std::uint32_t total) : total_(total), available_(total) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  std::uint32_t total() const { return total_; }
  std::uint32_t available() const;

  // Takes `count` permits (at most the total) without waiting, when they are free and nobody waits.
  bool try_acquire(std::uint32_t count = 1);
  void release(std::uint32_t count = 1);

  // Waits for `count` permits (at most the total), then completes.
  template <class Token>
  auto async_acquire(std::uint32_t count, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this, count](auto handler) {
          auto held = std::make_shared<decltype(handler)>(std::move(handler));
          enqueue(clamp(count), [held] {
            auto executor = asio::get_associated_executor(*held);
            asio::post(executor, std::move(*held));
          });
        },
        token);
  }

  // Waits for the permits and answers them held.
  asio::awaitable<Permits> acquire(std::uint32_t count = 1);

 private:
  struct Waiter {
    std::uint32_t count;
    std::function<void()> resume;
  };
  std::uint32_t clamp(std::uint32_t count) const { return count < total_ ? count : total_; }
  void enqueue(std::uint32_t count, std::function<void()> resume);

  const std::uint32_t total_;
  mutable std::mutex lock_;
  std::uint32_t available_;
  std::deque<Waiter> waiters_;
};

}  // namespace pexa_upload

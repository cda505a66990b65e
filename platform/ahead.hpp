#pragma once
// A read made on a thread of its own while its caller goes on with other steps.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/threads.hpp"

namespace pexa_platform {

// A read made on a thread of its own while the caller goes on with its other steps, answered
// when asked (made at once where that thread does not start). Another step's thread may wait for
// it too.
template <class T>
class Ahead {
 public:
  Ahead(const char* name, std::function<T()> read) : read_(std::move(read)) {
    auto started = start_thread(name, 0, [this] { make(); });
    if (started) thread_ = std::move(started).value();
    else make();
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;
  ~Ahead() { thread_.join(); }

  T& get() {
    thread_.join();
    if (failed_) std::rethrow_exception(failed_);
    return *value_;
  }

  // The read, once made, for another thread than the reading's own; null when it failed.
  const T* wait() const {
    std::unique_lock hold(lock_);
    made_.wait(hold, [this] { return done_; });
    return value_ ? &*value_ : nullptr;
  }

 private:
  void make() {
    try {
      value_.emplace(read_());
    } catch (...) {
      failed_ = std::current_exception();
    }
    std::lock_guard hold(lock_);
    done_ = true;
    made_.notify_all();
  }

  std::function<T()> read_;
  std::optional<T> value_;
  std::exception_ptr failed_;
  mutable std::mutex lock_;
  mutable std::condition_variable made_;
  bool done_ = false;
  Thread thread_;
};

}  // namespace pexa_platform

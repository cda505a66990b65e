#pragma once
// A value behind a lock of its own. Either read or change it in one call (`with`, `copy`), or
// hold it for several steps through `lock()`; never hold it across a wait.
#include <mutex>
#include <utility>

namespace pexa_upload {

template <class T>
class Guarded {
 public:
  // The value held, with the lock, for as long as this object lives.
  class Held {
   public:
    explicit Held(Guarded& owner) : hold_(owner.lock_), value_(owner.value_) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> hold_;
    T& value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Held lock() { return Held(*this); }

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard hold(lock_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard hold(lock_);
    return std::forward<F>(f)(static_cast<const T&>(value_));
  }
  T copy() const {
    std::lock_guard hold(lock_);
    return value_;
  }
  void set(T value) {
    std::lock_guard hold(lock_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

}  // namespace pexa_upload

#pragma once
// A value made once and read by many records: copies refer to the one value rather than copying
// it, so a value many entries repeat costs one heap block in all. Never changed once made (a
// record gives it another value by assignment). Reads like the value (*, ->); one never given a
// value reads as a default-made T. Compares by value.
#include <memory>
#include <utility>

namespace pexa_core {

template <class T>
class Shared {
 public:
  using value_type = T;

  Shared() = default;
  Shared(const T& v) : p_(std::make_shared<const T>(v)) {}
  Shared(T&& v) : p_(std::make_shared<const T>(std::move(v))) {}

  const T& operator*() const { return p_ ? *p_ : blank(); }
  const T* operator->() const { return &**this; }

  friend bool operator==(const Shared& a, const Shared& b) { return a.p_ == b.p_ || *a == *b; }

 private:
  static const T& blank() {
    static const T value{};
    return value;
  }
  std::shared_ptr<const T> p_;
};

}  // namespace pexa_core

#pragma once
// A value or the reason there is none. Failures are values throughout the program:
// readers and operations answer a Result instead of throwing.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace pexa_core {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class U, std::enable_if_t<std::is_convertible_v<U, E>, int> = 0>
  Result(Err<U>&& e) : v_(std::in_place_index<1>, std::move(e.error)) {}
  template <class U, std::enable_if_t<std::is_convertible_v<U, E>, int> = 0>
  Result(const Err<U>& e) : v_(std::in_place_index<1>, e.error) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(v_); }
  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// A result that carries no value on success.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <class E>
using Status = Result<Unit, E>;

}  // namespace pexa_core

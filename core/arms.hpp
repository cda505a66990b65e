#pragma once
// What a wrapper over a closed set of arms offers: the wrapper holds `arm` (a std::variant,
// usually named `Arm`) and derives from `pexa_core::arms::Access<Wrapper>` for reading it by
// the arm's type. The visitor made of lambdas for std::visit is `Overloaded` (core/overloaded.hpp).
#include <compare>
#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace pexa_core::arms {

template <class Wrapper>
struct Access {
  // The arm if it is an A, else null.
  template <class A>
  const A* get() const {
    return std::get_if<A>(&self().arm);
  }
  template <class A>
  bool is() const {
    return std::holds_alternative<A>(self().arm);
  }

  // Holding nothing, the base compares equal, so a wrapper's defaulted comparisons weigh its
  // arm alone. Only two bases compare this way: a wrapper never compares through them.
  template <std::same_as<Access> B>
  friend constexpr bool operator==(const B&, const B&) {
    return true;
  }
  template <std::same_as<Access> B>
  friend constexpr std::strong_ordering operator<=>(const B&, const B&) {
    return std::strong_ordering::equal;
  }

 private:
  const Wrapper& self() const { return static_cast<const Wrapper&>(*this); }
};

// What a wrapper's constructor from one arm accepts: anything its `Arm` is made from, other
// than the wrapper itself (which the copy and move constructors take).
template <class A, class Wrapper, class Arm>
concept ArmValue = !std::is_same_v<std::decay_t<A>, Wrapper> && std::is_constructible_v<Arm, A&&>;

}  // namespace pexa_core::arms

#pragma once
// One visitor made of several lambdas, for std::visit over a closed set of arms.
namespace pexa_core {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace pexa_core

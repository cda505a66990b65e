#pragma once
// Values a step is done with whose freeing takes long (a job's every row, a map of every file it
// walked), given back on a thread of their own, so that the step's next part, and whoever waits
// for the step, do not wait while their memory goes. Only values that hold nothing but memory are
// handed over: nothing on disk, and nothing another thread reads, changes when they go.
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pexa_scan {

// Frees `value` later, on a thread of its own.
void let_go_erased(std::shared_ptr<void> value);

// Each value is moved from, never copied: a const value, or one the caller keeps, is refused.
template <class... T>
  requires((!std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>) && ...)
void let_go(T&&... values) {
  let_go_erased(std::make_shared<std::tuple<std::remove_cvref_t<T>...>>(std::move(values)...));
}

// Waits until nothing handed over is still to be freed, and every thread that freed one has ended.
void wait_until_let_go();

}  // namespace pexa_scan

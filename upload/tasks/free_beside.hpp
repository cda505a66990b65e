#pragma once
// What a step is done with handed to another executor (the blocking pool) to be freed there: a
// day's run record, a season's plans and readings take a good part of a second to free, which
// the step's answer need not wait for. A share of one held elsewhere too is let go there.
//
// Threading: the values' destructors run on `ex`, after the caller has gone on; nothing else may
// touch them once handed over.
#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace pexa_upload {

// `ex` is taken by value: what is handed over may own the executor it was reached through, and
// be freed on another thread while the post that hands it over is still under way. Each value is
// moved from, never copied: a const value, or one the caller keeps, is refused.
template <class... Held>
  requires((!std::is_lvalue_reference_v<Held> && !std::is_const_v<std::remove_reference_t<Held>>) && ...)
void free_beside(asio::any_io_executor ex, Held&&... held) {
  auto kept = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::move(held)...);
  asio::post(ex, [kept = std::move(kept)]() mutable { kept.reset(); });
}

}  // namespace pexa_upload

#pragma once
// upload/tasks/: the task tools every stage of the upload runs on: a value behind its own lock,
// the asynchronous semaphore, running work on another executor and coming back, and a bounded
// set of tasks. Calls nothing else in upload/.
//
// Running a function on another executor from a coroutine and coming back with its answer.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pexa_upload {

// Runs `work` on `ex` and resumes the awaiting coroutine on its own executor (counted there as
// outstanding work until then) with the result, or with the exception `work` threw.
//
// `keep` is held by the thread that hands the work over until it has: the work can be done,
// answered and its awaiter resumed on another thread, which may then drop what owns `ex`, while
// the handing thread is still inside the post (asio signals a pool's threads after it has queued
// the work). An executor whose owner may go as soon as its work answers passes that owner here.
template <class Executor, class F>
asio::awaitable<std::invoke_result_t<F&>> on_executor(Executor ex, F work, std::shared_ptr<void> keep = nullptr) {
  using R = std::invoke_result_t<F&>;
  using Value = std::conditional_t<std::is_void_v<R>, bool, R>;
  auto start = [ex, keep = std::move(keep)](auto handler, F work) {
    const std::shared_ptr<void> held = keep;
    auto back = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    asio::post(ex, [work = std::move(work), handler = std::move(handler), back = std::move(back)]() mutable {
      std::exception_ptr failed;
      std::optional<Value> value;
      try {
        if constexpr (std::is_void_v<R>) {
          work();
          value.emplace(true);
        } else {
          value.emplace(work());
        }
      } catch (...) {
        failed = std::current_exception();
      }
      asio::post(back, [handler = std::move(handler), failed, value = std::move(value)]() mutable {
        std::move(handler)(failed, std::move(value));
      });
    });
  };
  // Named: GCC 12 can destroy a temporary of a co_await expression twice.
  auto done = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Value>)>(
      std::move(start), asio::use_awaitable, std::move(work));
  std::optional<Value> value = co_await std::move(done);
  if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

}  // namespace pexa_upload

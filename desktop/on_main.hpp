#pragma once
// Work that must run on the main thread (the windows' thread), awaited from a task on the async
// runtime without holding a worker while it waits: the work is posted to the shell's event loop
// and its answer resumes the task on the workers.
#include <asio/async_result.hpp>
#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/runtime.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop {

namespace detail {

// The one answer to a waiting task. It is given when the last copy goes: the work's answer when
// the work ran, `dropped` when the event loop let go of the work without running it (or the work
// threw), so that the task never waits for ever.
template <class R, class Handler>
class MainAnswer {
 public:
  MainAnswer(Handler handler, R dropped) : handler_(std::move(handler)), dropped_(std::move(dropped)) {}
  MainAnswer(const MainAnswer&) = delete;
  MainAnswer& operator=(const MainAnswer&) = delete;
  ~MainAnswer() {
    R answer = answer_ ? std::move(*answer_) : std::move(dropped_);
    auto executor = asio::get_associated_executor(handler_);
    // Posted, never run in place: the task resumes on its own executor, not on the main thread.
    asio::post(executor, [handler = std::move(handler_), answer = std::move(answer)]() mutable {
      std::move(handler)(std::move(answer));
    });
  }

  void run(const std::function<R()>& work) {
    try {
      answer_.emplace(work());
    } catch (...) {
    }
  }

 private:
  Handler handler_;
  R dropped_;
  std::optional<R> answer_;
};

}  // namespace detail

// Runs `work` on the main thread through the shell's event loop and answers what it answered;
// `dropped` when it never ran or threw.
template <class R>
Task<R> on_main(pexa_platform::Shell& shell, std::function<R()> work, R dropped) {
  auto initiate = [&shell](auto handler, std::function<R()> posted, R fallback) {
    using Answer = detail::MainAnswer<R, decltype(handler)>;
    auto answer = std::make_shared<Answer>(std::move(handler), std::move(fallback));
    shell.post([answer, posted = std::move(posted)] { answer->run(posted); });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(std::move(initiate), asio::use_awaitable,
                                                                       std::move(work), std::move(dropped));
}

}  // namespace pexa_desktop

#pragma once
// The request layer's tests: time that moves only when something sleeps (every sleep noted), and
// one task run to its end on a fresh runtime.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <optional>
#include <vector>

#include "upload/requests/requests.hpp"

namespace pexa_upload::engine::virtual_time {

class VirtualClock final : public Clock {
 public:
  std::int64_t now = 1'000;
  std::vector<std::int64_t> sleeps;
  std::int64_t monotonic_ms() override { return now; }
  std::int64_t wall_ms() override { return 1'700'000'000'000 + now; }
  asio::awaitable<void> sleep_until(std::int64_t at) override {
    if (at > now) {
      sleeps.push_back(at - now);
      now = at;
    }
    co_return;
  }
};

// Signed in as "a" with token "t", which never changes.
class SignedIn final : public SigningIn {
 public:
  std::optional<Bearer> bearer() override { return Bearer{"a", "t"}; }
  std::optional<std::string> phase() override { return "a"; }
  asio::awaitable<void> usable_session(std::int64_t) override { co_return; }
};

// Runs the task made by `start` (a callable answering an awaitable of T) to its end.
template <class T, class Start>
T run_task(Start&& start) {
  asio::io_context io;
  std::optional<T> out;
  auto body = [&]() -> asio::awaitable<void> {
    auto op = start();
    out.emplace(co_await std::move(op));
  };
  asio::co_spawn(io, body(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

}  // namespace pexa_upload::engine::virtual_time

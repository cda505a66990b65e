#pragma once
// A shell without windows for tests: everything "main-thread" runs in place, and what would
// reach the pages is recorded.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace pexa_desktop::testing {

class FakeShell : public pexa_platform::Shell {
 public:
  struct Sent {
    std::string window;
    std::uint32_t channel;
    std::string message;
  };

  bool on_main_thread() const override { return true; }
  void post(std::function<void()> task) override { task(); }
  void run_on_main_and_wait(std::function<void()> task) override { task(); }
  void bring_forward(std::string_view label) override {
    std::lock_guard lock(mutex);
    forwarded.emplace_back(label);
  }
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::move(payload));
  }
  void send_channel(std::string_view window, std::uint32_t channel, std::string message) override {
    std::lock_guard lock(mutex);
    sent.push_back({std::string(window), channel, std::move(message)});
  }

  void quit(int code) override {
    std::lock_guard lock(mutex);
    quits.push_back(code);
  }

  std::mutex mutex;
  std::vector<int> quits;
  std::vector<std::string> forwarded;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<Sent> sent;
};

// The answer a call got.
struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "ok " : "failed ") << a.json; }
};

// A call whose answer can be awaited.
struct TestCall {
  pexa_platform::Call call;
  std::shared_future<Answer> answer;

  static TestCall make(std::string command, std::string body, std::string window = "main",
                       pexa_platform::Call::Payload payload = pexa_platform::Call::Payload::Json) {
    auto promise = std::make_shared<std::promise<Answer>>();
    TestCall t;
    t.answer = promise->get_future().share();
    t.call.window = std::move(window);
    t.call.command = std::move(command);
    t.call.payload = payload;
    t.call.body = std::move(body);
    t.call.reply = pexa_platform::CallReply([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    return t;
  }

  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }
};

}  // namespace pexa_desktop::testing

#pragma once
// A slot wait's clock for tests: the milliseconds slept are counted, no real time passes.
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "scan/slot.hpp"

namespace pexa_scan::testing {

inline pexa_scan::SlotClock counted_clock(std::shared_ptr<std::atomic<std::int64_t>> slept) {
  pexa_scan::SlotClock clock;
  clock.now = [s = slept] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(s->load())); };
  clock.sleep = [s = slept](std::chrono::milliseconds d) -> asio::awaitable<void> {
    *s += d.count();
    co_return;
  };
  return clock;
}

}  // namespace pexa_scan::testing

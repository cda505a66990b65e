#include "scan/let_go.hpp"

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

namespace pexa_scan {

namespace {

// The hand-overs not yet freed. Each goes on a thread of its own, which holds no lock any other
// thread takes: a process forked meanwhile (a test's child) hands its own over in turn.
std::atomic<std::uint64_t> g_owed{0};

void freed() {
  if (g_owed.fetch_sub(1) == 1) g_owed.notify_all();
}

}  // namespace

void let_go_erased(std::shared_ptr<void> value) {
  if (!value) return;
  g_owed.fetch_add(1);
  try {
    std::thread([value = std::move(value)]() mutable {
      value.reset();
      freed();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the value was freed here, with the work that could not be handed over.
    freed();
  }
}

void wait_until_let_go() {
  for (std::uint64_t owed = g_owed.load(); owed != 0; owed = g_owed.load()) g_owed.wait(owed);
}

}  // namespace pexa_scan

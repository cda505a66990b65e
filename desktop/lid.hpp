#pragma once
// Whether this machine has a lid, asked of the system once per process: the first ask probes
// on the blocking pool with one second's limit, and the answer (false for no answer in time)
// is kept for the rest of the process.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/runtime.hpp"

namespace pexa_desktop::lid {

inline constexpr std::chrono::milliseconds kLimit{1000};

// The kept answer. Asks that come while a probe runs wait for it; at most one probe runs, and
// none once the answer is kept. Reading a kept answer takes no lock.
class Cell {
 public:
  // `probe`: blocking; answers whether there is a lid (false where it cannot tell).
  explicit Cell(std::function<bool()> probe, std::chrono::milliseconds limit = kLimit)
      : probe_(std::move(probe)), limit_(limit) {}

  Task<bool> ask(Runtime& runtime);

  struct Shared;

 private:
  std::function<bool()> probe_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  friend struct Shared;
};

struct Cell::Shared {
  std::atomic<int> kept{-1};  // -1 none yet, else 0 or 1
  std::mutex mutex;
  bool probing = false;
  std::vector<std::function<void(bool)>> waiting;

  // Keeps the first answer given and hands it to every waiting ask.
  void settle(bool answer);
};

// The process's cell, probing UPower on the system bus.
Cell& process_cell();

// The command `has_lid`.
Task<bool> has_lid(const Invoke& ctx);

}  // namespace pexa_desktop::lid

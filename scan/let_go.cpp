#include "scan/let_go.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pexa_scan {

namespace {

// A hand-over's thread, kept joinable until someone joins it: wait_until_let_go, or the thread of
// a later hand-over, which takes with it those already done when it starts and joins them once its
// own value is freed. A thread that has freed its value still has its own end to go through (its
// allocator's caches go then): a wait that ended at the freeing would let its caller go on, and
// fork, beside it.
struct Going {
  std::thread thread;
  std::vector<Going*> done_before;  // taken from the list as it started: it joins these
  std::atomic<bool> done{false};    // freed, and those joined: only the thread's own end is left
};

// The threads handed a value and not yet taken to be joined. The lock is held only to add or take
// them: never by a thread as it frees or joins, so a hand-over waits on no freeing and no end.
// Never destroyed: a thread still going when the process exits is not joined.
struct List {
  std::mutex lock;
  std::vector<Going*> going;
};
List& list() {
  static List* const l = new List;
  return *l;
}

// Threads handed a value and not yet joined, on the list or taken by a joiner.
std::atomic<std::uint64_t> g_unjoined{0};
// Moves on at every thread added or joined, for a waiter to wake and look again.
std::atomic<std::uint32_t> g_changed{0};

void changed() {
  g_changed.fetch_add(1);
  g_changed.notify_all();
}

void joined(Going* g) {
  g->thread.join();
  delete g;
  g_unjoined.fetch_sub(1);
  changed();
}

}  // namespace

void let_go_erased(std::shared_ptr<void> value) {
  if (!value) return;
  auto* g = new Going;
  std::lock_guard hold(list().lock);
  auto& going = list().going;
  for (auto it = going.begin(); it != going.end();) {
    if ((*it)->done.load(std::memory_order_acquire)) {
      g->done_before.push_back(*it);
      it = going.erase(it);
    } else {
      ++it;
    }
  }
  try {
    g->thread = std::thread([g, value = std::move(value)]() mutable {
      value.reset();
      for (Going* before : g->done_before) joined(before);
      g->done_before.clear();
      g->done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the value was freed here, with the work that could not be handed over,
    // and the threads this one would have joined stay on the list.
    going.insert(going.end(), g->done_before.begin(), g->done_before.end());
    delete g;
    return;
  }
  going.push_back(g);
  g_unjoined.fetch_add(1);
  changed();
}

void wait_until_let_go() {
  for (;;) {
    std::vector<Going*> taken;
    std::uint32_t seen = 0;
    {
      std::lock_guard hold(list().lock);
      seen = g_changed.load();
      taken.swap(list().going);
    }
    for (Going* g : taken) joined(g);
    if (!taken.empty()) continue;
    // What is left another thread has taken to join: a later hand-over's thread, or a waiter
    // beside this one.
    if (g_unjoined.load() == 0) return;
    g_changed.wait(seen);
  }
}

}  // namespace pexa_scan

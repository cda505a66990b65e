#include "desktop/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace pexa_desktop {
namespace {

// An object owning a thread that looks the store up once more while the object is let go, as the
// upload watcher's last pass does when the application closes.
template <int N>
struct Owner {
  StateStore& store;
  std::atomic<bool> go{false};
  std::atomic<int>& looked;
  std::thread thread;
  Owner(StateStore& s, std::atomic<int>& l) : store(s), looked(l) {
    thread = std::thread([this] {
      while (!go.load()) std::this_thread::yield();
      struct Late {};
      (void)store.get<Owner<N + 100>>();
      (void)store.get_or_put<Late>([] { return std::make_shared<Late>(); });
      looked.fetch_add(1);
    });
  }
  ~Owner() {
    go.store(true);
    thread.join();
  }
};

template <int... N>
void put_owners(StateStore& store, std::atomic<int>& looked, std::integer_sequence<int, N...>) {
  (store.put(std::make_shared<Owner<N>>(store, looked)), ...);
}

TEST(StateStore, ObjectsWhoseThreadsLookUpWhileLetGoNeverReachAFreedStore) {
  std::atomic<int> looked{0};
  {
    StateStore store;
    put_owners(store, looked, std::make_integer_sequence<int, 12>{});
  }
  EXPECT_EQ(looked.load(), 12);
}

}  // namespace
}  // namespace pexa_desktop

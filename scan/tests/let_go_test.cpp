#include "scan/let_go.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pexa_scan {
namespace {

// What the values handed over saw as they went: which one, on which thread, and whether the
// caller had let them go on by then.
struct Seen {
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> on;
  std::vector<bool> released;
};

// A value whose freeing waits until the test says it may go on (or long enough that a hand-over
// made on the caller's own thread shows as not released), and says when it went.
class Slow {
 public:
  Slow(int n, Seen& seen, std::shared_future<void> go) : n_(n), seen_(&seen), go_(std::move(go)) {}
  Slow(Slow&& other) noexcept : n_(other.n_), seen_(std::exchange(other.seen_, nullptr)), go_(std::move(other.go_)) {}
  Slow(const Slow&) = delete;
  Slow& operator=(const Slow&) = delete;
  Slow& operator=(Slow&&) = delete;
  ~Slow() {
    if (!seen_) return;
    const bool released = go_.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    std::lock_guard hold(seen_->lock);
    seen_->order.push_back(n_);
    seen_->on.push_back(std::this_thread::get_id());
    seen_->released.push_back(released);
  }

 private:
  int n_;
  Seen* seen_;
  std::shared_future<void> go_;
};

// Values handed over go on another thread than the caller's, and only after the caller has gone
// on: their freeing does not hold up the step that handed them over. Each goes once, those of one
// hand-over together.
TEST(LetGo, FreesWhatItIsHandedOnAnotherThreadAfterTheCallerHasGoneOn) {
  Seen seen;
  std::promise<void> go;
  const std::shared_future<void> may_go = go.get_future().share();
  {
    Slow one(1, seen, may_go);
    let_go(std::move(one));
    Slow two(2, seen, may_go), three(3, seen, may_go);
    let_go(std::move(two), std::move(three));
  }
  {
    std::lock_guard hold(seen.lock);
    EXPECT_TRUE(seen.order.empty()) << "a value went before the caller went on";
  }
  go.set_value();
  wait_until_let_go();
  std::lock_guard hold(seen.lock);
  std::vector<int> went = seen.order;
  std::sort(went.begin(), went.end());
  EXPECT_EQ(went, (std::vector<int>{1, 2, 3}));
  for (std::size_t i = 0; i < seen.on.size(); ++i) {
    EXPECT_NE(seen.on[i], std::this_thread::get_id()) << "value " << seen.order[i] << " went on the caller's thread";
    EXPECT_TRUE(seen.released[i]) << "value " << seen.order[i] << " went before the caller went on";
  }
}

// A hand-over's thread goes on after its value has gone: to its own end, where its allocator frees
// its caches. Here that end takes a while (a thread-local object's destructor, the last thing the
// thread runs), and a wait for what was handed over sees it out: a copy of the process forked once
// the wait is done meets no thread still ending. So too where a later hand-over is made as the
// first thread ends, which the later one's thread takes over to join.
std::atomic<int> g_ended{0};

struct EndsLate {
  ~EndsLate() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_ended.fetch_add(1);
  }
};

class EndsItsThreadLate {
 public:
  explicit EndsItsThreadLate(std::promise<void>* gone) : gone_(gone) {}
  EndsItsThreadLate(EndsItsThreadLate&& other) noexcept : gone_(std::exchange(other.gone_, nullptr)) {}
  EndsItsThreadLate(const EndsItsThreadLate&) = delete;
  EndsItsThreadLate& operator=(const EndsItsThreadLate&) = delete;
  EndsItsThreadLate& operator=(EndsItsThreadLate&&) = delete;
  ~EndsItsThreadLate() {
    if (!gone_) return;
    static thread_local EndsLate late;
    (void)late;
    gone_->set_value();
  }

 private:
  std::promise<void>* gone_;
};

TEST(LetGo, AWaitForWhatWasHandedOverSeesItsThreadsEnd) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "a later hand-over made as the first thread ends" : "one hand-over");
    g_ended = 0;
    std::promise<void> first_gone, second_gone;
    let_go(EndsItsThreadLate(&first_gone));
    if (later) {
      first_gone.get_future().wait();
      let_go(EndsItsThreadLate(&second_gone));
    }
    wait_until_let_go();
    EXPECT_EQ(g_ended.load(), later ? 2 : 1) << "the wait ended before a hand-over's thread had";
  }
}

}  // namespace
}  // namespace pexa_scan

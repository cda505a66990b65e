#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "upload/ledger/stops.hpp"

namespace pexa_upload::engine {
namespace {

const Halt kAsked = Halt::StopAsked{};
const Halt kQueue = QueueStop::Unreachable{};
const Halt kPause = Pause::AskedToWait{30};
const Halt kJob = JobStop::Faulted{503};
const Halt kOtherJob = JobStop::AlbumWillNotList{7};
const Halt kAlbum = Halt::AlbumMissing{};
const Halt kPassword = Halt::PasswordChanged{42};

TEST(HaltSlot, KeepsTheGraverStopAndTheFirstOfEqualRank) {
  struct Case {
    std::vector<Halt> recorded;
    Halt held;
  };
  const std::vector<Case> cases = {
      {{kPassword}, kPassword},
      {{kPassword, kAlbum}, kAlbum},
      {{kAlbum, kPassword}, kAlbum},
      {{kJob, kPause}, kPause},
      {{kPause, kJob}, kPause},
      {{kPause, kQueue}, kQueue},
      {{kQueue, kAsked, kPause}, kAsked},
      {{kJob, kOtherJob}, kJob},  // every job stop ranks alike: the first stays
      {{kOtherJob, kJob}, kOtherJob},
      {{Halt(QueueStop::NotKept{"disk full"}), kQueue}, Halt(QueueStop::NotKept{"disk full"})},
  };
  for (const auto& c : cases) {
    HaltSlot slot;
    EXPECT_FALSE(slot.copy());
    for (const auto& h : c.recorded) slot.record(h);
    EXPECT_EQ(slot.copy(), c.held) << "after " << c.recorded.size() << " stops";
  }
}

TEST(HaltSlot, RecordsFromManyThreadsKeepTheGravest) {
  HaltSlot slot;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&slot, t] {
      for (int i = 0; i < 200; ++i) slot.record(i == 150 && t == 2 ? kAsked : (i % 2 ? kJob : kPause));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(slot.copy(), kAsked);
}

}  // namespace
}  // namespace pexa_upload::engine

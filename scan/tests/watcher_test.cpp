// The scan watcher's turns over a driven re-tag step: what it tells the page, in which order,
// and what stays owed.
#include "scan/watcher.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pexa_scan {
namespace {

struct Watching {
  // The context outlives the scans state, whose pending waiter goes back to it when dropped.
  asio::io_context io;
  Scans scans;
  std::vector<std::string> events;
  std::vector<std::int64_t> retagged;
  std::function<RetagStep(const OwedRetag&)> step = [](const OwedRetag&) { return RetagStep{RetagStep::Kind::Done, 0, {}}; };

  Watching() {
    RetagOnPool on_pool = [this](const OwedRetag& owed) -> asio::awaitable<RetagStep> {
      retagged.push_back(owed.job);
      co_return step(owed);
    };
    asio::co_spawn(io, watcher(scans, [this](bool reread) { events.push_back(reread ? "photos-reread" : "scan-slot-freed"); },
                               on_pool),
                   asio::detached);
    io.poll();
  }
  void release(std::optional<std::int64_t> job, Purpose p) {
    { auto h = scans.hold(job, p); }
    io.poll();
  }
  RetagOutcome owe_now(std::int64_t job) {
    RetagOnPool on_pool = [this](const OwedRetag& owed) -> asio::awaitable<RetagStep> { co_return step(owed); };
    std::optional<RetagOutcome> out;
    const OwedRetag owed{"acct", job, "CODE=", std::nullopt};
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { out = co_await retag_owed(scans, owed, on_pool); }, asio::detached);
    io.poll();
    return out.value();
  }
};

TEST(Watcher, ALetGoWithNothingOwedSaysOnce) {
  Watching w;
  w.release(7, Purpose::Bind);
  EXPECT_EQ(w.events, std::vector<std::string>{"scan-slot-freed"});
  EXPECT_TRUE(w.retagged.empty());
}

TEST(Watcher, SeveralLetGoesBeforeALookMakeOneTurn) {
  Watching w;
  { auto h = w.scans.hold(7, Purpose::Bind); }
  { auto h = w.scans.hold(7, Purpose::Scan); }
  { auto h = w.scans.hold(8, Purpose::Codes); }
  w.io.poll();
  EXPECT_EQ(w.events, std::vector<std::string>{"scan-slot-freed"});
}

TEST(Watcher, AReTagOwedDuringAScanRunsWhenTheScanEnds) {
  Watching w;
  auto scan = w.scans.hold(8, Purpose::Scan);
  const RetagOutcome held = w.owe_now(7);
  EXPECT_EQ(held.kind, RetagOutcome::Kind::Held);
  EXPECT_TRUE(w.scans.retag_pending("acct", 7));
  EXPECT_TRUE(w.events.empty());
  scan.value().release();
  w.io.poll();
  EXPECT_EQ(w.events, (std::vector<std::string>{"scan-slot-freed", "scan-slot-freed", "photos-reread"}));
  EXPECT_EQ(w.retagged, std::vector<std::int64_t>{7});
  EXPECT_FALSE(w.scans.retag_pending("acct", 7));
  // The re-tag's own release started no further turn.
  w.io.poll();
  EXPECT_EQ(w.events.size(), 3u);
}

TEST(Watcher, AJobWithoutScanStateIsNotReread) {
  Watching w;
  w.step = [](const OwedRetag&) { return RetagStep{RetagStep::Kind::NoScan, 0, {}}; };
  w.scans.owe_retag({"acct", 7, "CODE=", std::nullopt});
  w.release(9, Purpose::Codes);
  EXPECT_EQ(w.events, (std::vector<std::string>{"scan-slot-freed", "scan-slot-freed"}));
}

TEST(Watcher, AFailingReTagStaysOwedAndKeepsItsWords) {
  Watching w;
  w.step = [](const OwedRetag&) { return RetagStep{RetagStep::Kind::Failed, 0, "photos.jsonl: disk full"}; };
  w.scans.owe_retag({"acct", 7, "CODE=", std::nullopt});
  w.scans.owe_retag({"acct", 7, "CODE=", std::nullopt});
  w.release(9, Purpose::Codes);
  EXPECT_EQ(w.events, (std::vector<std::string>{"scan-slot-freed", "scan-slot-freed"}));
  EXPECT_EQ(w.retagged, std::vector<std::int64_t>{7});
  EXPECT_EQ(w.scans.fault(), "photos.jsonl: disk full");
  EXPECT_TRUE(w.scans.retag_pending("acct", 7));
  EXPECT_EQ(w.scans.take_owed().size(), 1u);
}

TEST(Watcher, AThrowingStepIsAFaultAndTheSlotIsFree) {
  Watching w;
  w.step = [](const OwedRetag&) -> RetagStep { throw std::runtime_error("reader died"); };
  const RetagOutcome out = w.owe_now(7);
  EXPECT_EQ(out.kind, RetagOutcome::Kind::Fault);
  EXPECT_NE(out.fault.find("reader died"), std::string::npos);
  EXPECT_EQ(w.scans.holder(), std::nullopt);
  EXPECT_TRUE(w.scans.retag_pending("acct", 7));
}

}  // namespace
}  // namespace pexa_scan

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "upload/uploads.hpp"

namespace pexa_upload::engine {
namespace {

using pexa_platform::testing::TempDir;
namespace seam = pexa_scan::ledgers;
using ledger::Event;
using ledger::Kind;

Event of(Kind k) {
  Event e;
  e.kind = k;
  return e;
}
Event ended_failing(int n) {
  Event e = of(Kind::Ended);
  e.how = ledger::How::ReadBack;
  for (int i = 0; i < n; ++i) e.failed.push_back("F" + std::to_string(i));
  return e;
}

TEST(UploadLedgersForFolders, AnUnreadableLedgerHoldsTheJobLikeAnUploadInProgress) {
  const auto ledgers = with_upload_ledgers(seam::Ledgers::standard());
  struct Case {
    std::string name;
    std::vector<Event> events;
    std::string raw;  // put as the ledger instead, when not empty
    seam::Asked asked;
    seam::UploadNow now;
    seam::Left left;
  };
  const std::vector<Case> cases = {
      {"none", {}, "", {}, seam::UploadNow::Idle, seam::NothingBeyond{}},
      {"begun", {of(Kind::Begun)}, "", {}, seam::UploadNow::InProgress, seam::UploadNow::InProgress},
      {"unreadable", {}, "garbage\n{}\n", {}, seam::UploadNow::WillNotRead, seam::UploadNow::WillNotRead},
      {"left 3 unwarned", {of(Kind::Begun), ended_failing(3)}, "", {0, 0}, seam::UploadNow::Idle, seam::LeftWork{0, 3}},
      {"left 3 warned 3", {of(Kind::Begun), ended_failing(3)}, "", {0, 3}, seam::UploadNow::Idle, seam::NothingBeyond{}},
      {"left 3 warned 2", {of(Kind::Begun), ended_failing(3)}, "", {0, 2}, seam::UploadNow::Idle, seam::LeftWork{0, 3}},
      {"left 3 warned 5", {of(Kind::Begun), ended_failing(3)}, "", {5, 5}, seam::UploadNow::Idle, seam::NothingBeyond{}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.raw.empty()) pexa_store::testing::put(dir / "upload.jsonl", c.raw);
    if (!c.events.empty()) ASSERT_TRUE(ledger::UploadLedger::at(dir.path())->append_locked(c.events, 1).ok());
    EXPECT_EQ(ledgers.upload_in_progress(dir.path()), c.now) << c.name;
    const auto left = ledgers.left_beyond(dir.path(), c.asked);
    ASSERT_EQ(left.index(), c.left.index()) << c.name;
    if (auto* work = std::get_if<seam::LeftWork>(&left)) {
      EXPECT_EQ(work->to_fix, std::get<seam::LeftWork>(c.left).to_fix) << c.name;
      EXPECT_EQ(work->failed, std::get<seam::LeftWork>(c.left).failed) << c.name;
    }
    if (auto* now = std::get_if<seam::UploadNow>(&left)) EXPECT_EQ(*now, std::get<seam::UploadNow>(c.left)) << c.name;
  }
}

TEST(UploadsState, HandsOutOneLedgerHandlePerScanDirectory) {
  Uploads uploads("/scans");
  EXPECT_EQ(uploads.ledger_for("/scans/a/1"), uploads.ledger_for("/scans/a/1"));
  EXPECT_NE(uploads.ledger_for("/scans/a/1"), uploads.ledger_for("/scans/a/2"));
  EXPECT_EQ(uploads.settings().concurrency, 10u);
  EXPECT_EQ(uploads.settings().rate_window_seconds, 5u);
  EXPECT_EQ(uploads.settings().byte_budget, 536'870'912u);
}

}  // namespace
}  // namespace pexa_upload::engine

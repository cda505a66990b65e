#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"
#include "upload/queue/uploads.hpp"
#include "tests/support/text.hpp"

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
Event failed_frame(std::string frame) {
  Event e = of(Kind::Failed);
  e.frame = std::move(frame);
  return e;
}
Event ended_failing(int n) {
  Event e = of(Kind::Ended);
  e.how = ledger::How::ReadBack;
  for (int i = 0; i < n; ++i) e.failed.push_back(pexa_test::cat("F", i));
  return e;
}

TEST(UploadLedgersForFolders, AnUnreadableLedgerHoldsTheJobLikeAnUploadInProgress) {
  const auto ledgers = with_upload_ledgers({});
  struct Case {
    std::string name;
    std::vector<Event> events;
    std::string raw;  // put as the ledger instead, when not empty
    seam::Asked asked;
    seam::UploadNow now;
    seam::Left left;
    std::optional<std::set<std::string>> frames;  // none: the record will not read
  };
  const std::set<std::string> none;
  const std::set<std::string> frames = {"a/IMG_1.JPG", "b/IMG_2.JPG"};
  const std::vector<Case> cases = {
      {"none", {}, "", {}, seam::UploadNow::Idle, seam::NothingBeyond{}, none},
      {"begun", {of(Kind::Begun)}, "", {}, seam::UploadNow::InProgress, seam::UploadNow::InProgress, none},
      {"unreadable", {}, "garbage\n{}\n", {}, seam::UploadNow::WillNotRead, seam::UploadNow::WillNotRead, std::nullopt},
      {"left 3 unwarned", {of(Kind::Begun), ended_failing(3)}, "", {0, 0}, seam::UploadNow::Idle, seam::LeftWork{0, 3}, none},
      {"left 3 warned 3", {of(Kind::Begun), ended_failing(3)}, "", {0, 3}, seam::UploadNow::Idle, seam::NothingBeyond{}, none},
      {"left 3 warned 2", {of(Kind::Begun), ended_failing(3)}, "", {0, 2}, seam::UploadNow::Idle, seam::LeftWork{0, 3}, none},
      {"left 3 warned 5", {of(Kind::Begun), ended_failing(3)}, "", {5, 5}, seam::UploadNow::Idle, seam::NothingBeyond{}, none},
      {"two frames failed under way", {of(Kind::Begun), failed_frame("a/IMG_1.JPG"), failed_frame("b/IMG_2.JPG")}, "", {},
       seam::UploadNow::InProgress, seam::UploadNow::InProgress, frames},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.raw.empty()) pexa_store::testing::put(dir / "upload.jsonl", c.raw);
    if (!c.events.empty()) {
      ASSERT_TRUE(ledger::UploadLedger::at(dir.path())->append_locked(c.events, 1).ok());
    }
    EXPECT_EQ(ledgers.upload_in_progress(dir.path()), c.now) << c.name;
    const auto left = ledgers.left_beyond(dir.path(), c.asked);
    ASSERT_EQ(left.index(), c.left.index()) << c.name;
    if (auto* work = std::get_if<seam::LeftWork>(&left)) {
      EXPECT_EQ(work->to_fix, std::get<seam::LeftWork>(c.left).to_fix) << c.name;
      EXPECT_EQ(work->failed, std::get<seam::LeftWork>(c.left).failed) << c.name;
    }
    if (auto* now = std::get_if<seam::UploadNow>(&left)) {
      EXPECT_EQ(*now, std::get<seam::UploadNow>(c.left)) << c.name;
    }
    const auto frames = ledgers.upload_frames(dir.path());
    ASSERT_EQ(frames.ok(), c.frames.has_value()) << c.name;
    if (frames) {
      EXPECT_EQ(*frames, *c.frames) << c.name;
    }
  }
}

// The frames read through the engine's shared handle, which keeps the record it read, answer what
// a read of the file as it is now answers, whatever another writer did to it since.
TEST(UploadLedgersForFolders, FramesThroughTheSharedHandleFollowTheFileAfterItWasKept) {
  const auto own = with_upload_ledgers({});
  auto engine = std::make_shared<Uploads>("/scans");
  int asked = 0;
  const auto shared = with_upload_ledgers({}, [&] {
    ++asked;
    return engine;
  });
  const std::vector<Event> first = {of(Kind::Begun), failed_frame("a/IMG_1.JPG")};
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> since;  // what happens after the first read
    std::optional<std::set<std::string>> frames;               // none: the record will not read
  };
  const std::vector<Case> cases = {
      {"unchanged", [](const auto&) {}, std::set<std::string>{"a/IMG_1.JPG"}},
      {"appended to by another writer",
       [](const auto& dir) { ASSERT_TRUE(ledger::UploadLedger::at(dir)->append_locked({failed_frame("b/IMG_2.JPG")}, 2).ok()); },
       std::set<std::string>{"a/IMG_1.JPG", "b/IMG_2.JPG"}},
      {"written over at the same length",
       [&first](const auto& dir) {
         const auto was = pexa_store::testing::slurp(dir / "upload.jsonl");
         std::filesystem::remove(dir / "upload.jsonl");
         ASSERT_TRUE(ledger::UploadLedger::at(dir)->append_locked({of(Kind::Begun), failed_frame("a/IMG_9.JPG")}, 1).ok());
         ASSERT_EQ(pexa_store::testing::slurp(dir / "upload.jsonl").size(), was.size());
       },
       std::set<std::string>{"a/IMG_9.JPG"}},
      {"garbage", [](const auto& dir) { pexa_store::testing::put(dir / "upload.jsonl", "garbage\n{}\n"); }, std::nullopt},
      {"removed", [](const auto& dir) { std::filesystem::remove(dir / "upload.jsonl"); }, std::set<std::string>{}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(ledger::UploadLedger::at(dir.path())->append_locked(first, 1).ok());
    const int before = asked;
    ASSERT_EQ(shared.upload_frames(dir.path()).value(), std::set<std::string>{"a/IMG_1.JPG"}) << c.name;
    EXPECT_EQ(asked, before + 1) << c.name << ": the frames were not read through the engine's handle";
    c.since(dir.path());
    const auto frames = shared.upload_frames(dir.path());
    const auto again = own.upload_frames(dir.path());
    ASSERT_EQ(frames.ok(), c.frames.has_value()) << c.name;
    ASSERT_EQ(again.ok(), c.frames.has_value()) << c.name;
    if (frames) {
      EXPECT_EQ(*frames, *c.frames) << c.name;
      EXPECT_EQ(*again, *c.frames) << c.name;
    } else {
      EXPECT_EQ(frames.error(), again.error()) << c.name;
    }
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

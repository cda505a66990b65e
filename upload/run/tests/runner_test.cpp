#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "upload/run/runner.hpp"

namespace pexa_upload::board {
namespace {

// The board's watch of a run of two frames, for job 11.
std::shared_ptr<engine::RunRecord> two_frames() {
  auto record = std::make_shared<engine::RunRecord>();
  record->plan.upload.frames = {{"a.jpg", {1}, "3A", 1, {}, pexa_provider::FrameKind::Person},
                                {"b.jpg", {2}, "3A", 2, {}, pexa_provider::FrameKind::Person}};
  return record;
}

class BoardWatch : public ::testing::Test {
 protected:
  std::shared_ptr<engine::Uploads> uploads = std::make_shared<engine::Uploads>(std::filesystem::temp_directory_path());
  const engine::RunWatch watch = board_watch(uploads, 11, {});
  const engine::JobRun run{two_frames()};
};

// A frame offered again for its read-back, or settled after it failed, leaves the queue twice:
// the board still counts it once, so a run never shows more photos done than it has.
TEST_F(BoardWatch, EachFrameCountsOnceHoweverOftenItLeavesTheQueue) {
  watch.began(run);
  watch.board.left_queue("a.jpg");
  watch.board.left_queue("a.jpg");
  watch.board.failed("b.jpg", pexa_store::upload_ledger::FailedWhy{});
  watch.board.left_queue("b.jpg");
  const auto progress = uploads->reading().main().progressing;
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->taken, 2u);
  EXPECT_EQ(progress->frames, 2u);
  EXPECT_EQ(progress->failed.size(), 1u);
}

// What is left to send is shown as soon as the run has worked it out: publishing it wakes the
// watcher, which would otherwise first hear of the run at the round's first ledger line.
TEST_F(BoardWatch, WhatIsLeftToSendWakesTheWatcher) {
  auto& changed = uploads->registry().changed();
  watch.began(run);
  ASSERT_TRUE(changed.wait_for(std::chrono::milliseconds(0)));  // the run's start, shown
  watch.delivers({"b.jpg"});
  watch.before_start(700, std::nullopt);
  EXPECT_TRUE(changed.wait_for(std::chrono::milliseconds(0)));
  const auto progress = uploads->reading().main().progressing;
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->frames, 1u);
  ASSERT_TRUE(progress->before);
  EXPECT_EQ(progress->before->to_send, 700u);
}

}  // namespace
}  // namespace pexa_upload::board

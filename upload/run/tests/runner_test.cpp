#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "upload/run/runner.hpp"

namespace pexa_upload::board {
namespace {

// A frame offered again for its read-back, or settled after it failed, leaves the queue twice:
// the board still counts it once, so a run never shows more photos done than it has.
TEST(BoardWatch, EachFrameCountsOnceHoweverOftenItLeavesTheQueue) {
  auto uploads = std::make_shared<engine::Uploads>(std::filesystem::temp_directory_path());
  const engine::RunWatch watch = board_watch(uploads, 11, {});
  auto record = std::make_shared<engine::RunRecord>();
  record->plan.upload.frames = {{"a.jpg", {1}, "3A", 1, {}, pexa_provider::FrameKind::Person},
                                {"b.jpg", {2}, "3A", 2, {}, pexa_provider::FrameKind::Person}};
  const engine::JobRun run(record);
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

}  // namespace
}  // namespace pexa_upload::board

// The upload run's record swept with the fault layer: a run's writes through the job's ledger
// handle (the fixes it found, one line each, then the upload's end by read-back; a line the ledger
// would not take stops the run there), every file call
// failed in turn and the power cut before each; then the record read as after a restart.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/tests/temp_dir.hpp"
#include "tests/support/sweep.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_upload::ledger {
namespace {

namespace sweep = pexa_test::sweep;
using pexa_platform::testing::TempDir;

constexpr std::size_t kFrames = 3;
constexpr std::uint32_t kPress = 1;

Event fix_of(std::size_t i) {
  Event e;
  e.kind = Kind::ToFix;
  e.frame = "IMG_" + std::to_string(100 + i) + ".JPG";
  e.photo = "11111111-1111-1111-1111-11111111111" + std::to_string(i);
  e.name = e.frame;
  return e;
}

bool holds_fix(const Record& r, std::size_t i) {
  const Event e = fix_of(i);
  return std::any_of(r.open_fixes.begin(), r.open_fixes.end(),
                     [&](const FixEntry& f) { return f.frame == e.frame && f.photo == e.photo; });
}

TEST(UploadRecordSweep, WhatTheRunWasToldKeptIsInTheRecordAndTheRunFinishesAgain) {
  TempDir dir;
  Registry registry;
  auto reported = std::make_shared<sweep::Reported>();  // the fixes by frame, then the end
  sweep::Operation op;
  op.name = "the upload run's record";
  op.reset = [&] {
    reported->clear();
    std::filesystem::remove_all(dir / "job");
    std::filesystem::create_directories(dir / "job");
    Event begun;
    begun.kind = Kind::Begun;
    begun.frames = kFrames;
    ASSERT_TRUE(UploadLedger::at(dir / "job")->append_locked({begun}, 1).ok());
  };
  op.run = [&] {
    auto handle = UploadLedger::at(dir / "job");
    std::uint64_t lines = 1;  // as the run counts them: the press's line and each it appended
    // A line the ledger would not take stops the run (the ledger was not kept).
    for (std::size_t i = 0; i < kFrames; ++i) {
      if (!handle->append_locked({fix_of(i)}, 10 + static_cast<std::int64_t>(i))) return;
      reported->mark(i);
      ++lines;
    }
    auto end = handle->end_by_read_back(How::ReadBack, {}, Expectation{lines, kPress}, 20);
    if (end && *end == Ending::Appended) reported->mark(kFrames);
  };
  op.check = [&](const sweep::Struck&, sweep::Figures& f) {
    auto handle = UploadLedger::at(dir / "job");
    auto record = handle->read();
    if (!record) {
      f.records_lost += kFrames + 1;
      return;
    }
    for (std::size_t i = 0; i < kFrames; ++i)
      if (reported->marked(i) && !holds_fix(*record, i)) ++f.records_lost;
    if (reported->marked(kFrames) && (record->in_progress || !record->ended_at_ms)) ++f.records_lost;
    // The run again, from the record as it reads: the fixes it does not hold, then the end.
    if (record->in_progress) {
      for (std::size_t i = 0; i < kFrames; ++i)
        if (!holds_fix(*record, i) && !handle->append_locked({fix_of(i)}, 30)) ++f.records_lost;
      if (auto now = handle->read(); !now) {
        ++f.records_lost;
      } else if (auto end = handle->end_by_read_back(How::ReadBack, {}, Expectation{now->lines, kPress}, 40);
                 !end || *end != Ending::Appended) {
        ++f.records_lost;
      }
    }
    auto after = handle->read();
    if (!after || after->in_progress || !after->ended_at_ms || after->open_fixes.size() != kFrames) ++f.records_lost;
    else
      for (std::size_t i = 0; i < kFrames; ++i)
        if (!holds_fix(*after, i)) ++f.records_lost;
    f.temporaries_left += sweep::temporaries_in(dir / "job");
  };
  sweep::expect_whole(sweep::run(op));
}

}  // namespace
}  // namespace pexa_upload::ledger

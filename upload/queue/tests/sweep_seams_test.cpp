// The launch sweep's seams as the upload ledgers answer them: a scan directory an upload still
// wants is held, and its clearing with it.
#include <gtest/gtest.h>

#include "jobs/tests/data_machine.hpp"
#include "platform/tests/temp_dir.hpp"
#include "upload/queue/sweep_seams.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_upload::engine {
namespace {

namespace fs = std::filesystem;
using pexa_jobs::retention::Clearing;
using pexa_jobs::testing::put;
using pexa_platform::testing::TempDir;

TEST(SweepSeams, AnUploadThatWantsAScanDirectoryHoldsItsClearing) {
  const auto seams = sweep_seams();
  TempDir dir;
  const fs::path idle = dir / "acct" / "5", busy = dir / "acct" / "7", bare = dir / "acct" / "8";
  put(idle / "thumbs" / "1.jpg");
  put(idle / "photos.jsonl", "index");
  put(busy / "thumbs" / "1.jpg");
  ledger::Event begun;
  begun.kind = ledger::Kind::Begun;
  ASSERT_TRUE(ledger::UploadLedger::at(busy)->append_locked({begun}, 1).ok());
  fs::create_directories(bare);

  EXPECT_FALSE(seams.upload_holds(idle));
  EXPECT_TRUE(seams.upload_holds(busy));
  EXPECT_EQ(seams.clear_scan(idle), Clearing::Cleared);
  EXPECT_FALSE(fs::exists(idle / "thumbs"));
  EXPECT_TRUE(fs::exists(idle / "photos.jsonl"));
  EXPECT_EQ(seams.clear_scan(busy), Clearing::Held);
  EXPECT_TRUE(fs::exists(busy / "thumbs" / "1.jpg"));
  EXPECT_EQ(seams.clear_scan(bare), Clearing::Nothing);
  EXPECT_EQ(seams.job_number("0042"), std::optional<std::int64_t>(42));
}

}  // namespace
}  // namespace pexa_upload::engine

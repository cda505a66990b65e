// The re-tag's file step as the watcher and the roster download run it: the job's sealed names
// and codes opened with the owed key, each stale reading made again from the photo's first
// header as the commit ledger keeps it, the held-aside last scan read again too.
#include "commit/retag_step.hpp"

#include <gtest/gtest.h>

#include "embed/write.hpp"
#include "photo/reader.hpp"
#include "photo/tests/synth.hpp"
#include "platform/tests/bytes_read.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/last_scan.hpp"
#include "scan/tag_read.hpp"
#include "scan/tests/helpers.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/scan/source_versions.hpp"
#include "store/tests/test_keys.hpp"

namespace pexa_commit {
namespace {

namespace fs = std::filesystem;
namespace synth = pexa_photo::synth;
namespace ledger = pexa_embed::ledger;
using pexa_core::photo::TagState;
using pexa_scan::RetagStep;
using pexa_scan::testing::put;
using pexa_scan::testing::slurp;

constexpr std::int64_t kJob = 7;
const pexa_store::RosterKey kKey = pexa_store::testing::test_key(0x41);
const pexa_core::photo::Against kOld{1, 2, 5, 20};

struct RetagStepTest : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  RetagFolders folders{dir.path() / "Scans", dir.path() / "Rosters"};
  fs::path scan_dir = dir.path() / "Scans" / "anna" / std::to_string(kJob);
  fs::path shoot = dir.path() / "shoot";
  fs::path photo = shoot / "a.jpg";
  pexa_photo::DiskPhotoReader reader;
  pexa_scan::OwedRetag owed{"anna", kJob, "CODE=", kKey};

  // Subject 1 holds "ab12", subject 2 "zz99".
  void names_and_codes() {
    pexa_store::CachedRoster r;
    r.account = "anna";
    r.job = kJob;
    r.pulled_at_ms = 20;
    r.roster.subjects = {{1, "Ada", "Lane", {}}, {2, "Bo", "Lane", {}}};
    const fs::path rosters = folders.rosters / "anna";
    ASSERT_TRUE(pexa_store::write_roster_cache(pexa_store::roster_cache_path(rosters, kJob), r, kKey,
                                               pexa_store::testing::test_nonce(0x33)));
    const pexa_store::CodesCache codes{"anna", kJob, 10, {{1, {"ab12"}}, {2, {"zz99"}}}};
    ASSERT_TRUE(pexa_store::write_codes_cache(rosters, codes, kKey, pexa_store::testing::test_nonce(0x34)).ok());
  }

  pexa_store::scan::PhotoRow row_now(TagState tag) { return pexa_scan::testing::row_on_disk("a.jpg", photo, std::move(tag)); }
  void index(const fs::path& at, const pexa_store::scan::PhotoRow& row) {
    pexa_store::scan::PhotoIndex i;
    i.emplace(row.id, row);
    ASSERT_TRUE(pexa_store::scan::write_photos(at, i).ok());
  }
  TagState tag(const fs::path& at) { return pexa_store::scan::read_photos(at)->at("a.jpg").tag; }
  RetagStep step() { return retag_step(folders, reader, owed); }
};

TEST_F(RetagStepTest, AStaleReadingIsMadeFromTheFirstHeaderInTheJobAndItsHeldAsideScan) {
  names_and_codes();
  // The photographer's code, then a commit's code written over it.
  put(photo, synth::copyright_jpeg("CODE=zz99"));
  auto record = pexa_store::scan::ScanFile::bound(shoot, 1);
  record.held_finished_at_ms = 4000;
  record.state = pexa_store::scan::Persisted::Scanning{4500};
  ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, record).ok());
  {
    ledger::Ledger l(scan_dir);
    const auto r = *ledger::replay(l);
    ASSERT_TRUE(pexa_embed::write_codes(l, r, photo, "CODE=", "CODE=ab12", {1}, 5).ok());
  }
  const fs::path copy = scan_dir / pexa_scan::last_scan::kFolder;
  auto finished = pexa_store::scan::ScanFile::bound(shoot, 1);
  finished.first_scan = false;
  finished.first_scanned_at_ms = 3000;
  finished.state = pexa_store::scan::Persisted::Scanned{4000};
  ASSERT_TRUE(pexa_store::scan::write_scan_file(copy, finished).ok());
  // Read while no codes were held here, and against older ones.
  index(scan_dir, row_now(TagState::Unresolved{}));
  index(copy, row_now(TagState::Unknown{kOld}));

  const RetagStep first = step();
  ASSERT_EQ(first.kind, RetagStep::Kind::Done) << first.failure;
  EXPECT_EQ(first.count, 1u) << "the job's own rows alone are counted";
  const auto opened = pexa_core::CodeIndex::build({{1, {"ab12"}}, {2, {"zz99"}}}, 10, std::vector<std::int64_t>{1, 2}, 20);
  const TagState photographers = TagState::Subjects{{2}, pexa_scan::tag::against_of(opened.against)};
  EXPECT_EQ(tag(scan_dir), photographers) << "the code the commit wrote is not the photographer's";
  EXPECT_EQ(tag(copy), photographers);

  // Nothing stale now: nothing is counted and the index is not written.
  const auto text = slurp(scan_dir / pexa_store::scan::kPhotosFile);
  const auto written_at = fs::last_write_time(scan_dir / pexa_store::scan::kPhotosFile);
  const RetagStep again = step();
  EXPECT_EQ(again.kind, RetagStep::Kind::Done);
  EXPECT_EQ(again.count, 0u);
  EXPECT_EQ(slurp(scan_dir / pexa_store::scan::kPhotosFile), text);
  EXPECT_EQ(fs::last_write_time(scan_dir / pexa_store::scan::kPhotosFile), written_at);

  // Nor are the commit ledger and the source versions read, which only a reading made again asks
  // about: here each of 4 MB.
  std::string rows;
  while (rows.size() < (4u << 20)) rows += "not a ledger row\n";
  put(scan_dir / "commit.jsonl", rows);
  std::string versions = "{\"versions\":{";
  for (int i = 0; versions.size() < (4u << 20); ++i)
    versions += (i ? ",\"" : "\"") + std::to_string(i) + ".jpg\":{\"size\":1,\"mtime_ms\":2}";
  put(scan_dir / std::string(pexa_store::scan::kSourceVersionsFile), versions + "}}");
  const auto before = pexa_platform::testing::bytes_read();
  EXPECT_EQ(step().count, 0u);
  EXPECT_LT(pexa_platform::testing::bytes_read() - before, 1u << 20);
}

TEST_F(RetagStepTest, NoScanStateReadsNothingElse) {
  // An index that would fail the step, were it opened.
  put(scan_dir / pexa_store::scan::kPhotosFile, "not an index\n");
  EXPECT_EQ(step().kind, RetagStep::Kind::NoScan);
  owed.login = "../anna";
  EXPECT_EQ(step().kind, RetagStep::Kind::NoScan) << "a login that names no account folder";
}

TEST_F(RetagStepTest, WithoutTheKeyAReadingAgainstNamesIsReadAsUnresolved) {
  put(photo, synth::copyright_jpeg("CODE=zz99"));
  ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 1)).ok());
  index(scan_dir, row_now(TagState::Subjects{{2}, kOld}));
  owed.roster_key.reset();
  const RetagStep s = step();
  ASSERT_EQ(s.kind, RetagStep::Kind::Done) << s.failure;
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(tag(scan_dir), TagState::Unresolved{});
}


// A commit ledger that will not read is no stop: the stale reading is made again against what is
// held now. Without the ledger the program's own writes cannot be told from the photographer's
// codes, so the header's code names nobody.
TEST_F(RetagStepTest, ALedgerThatWillNotReadStillLetsTheReadingBeMadeAgain) {
  names_and_codes();
  put(photo, synth::copyright_jpeg("CODE=zz99"));
  ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, pexa_store::scan::ScanFile::bound(shoot, 1)).ok());
  index(scan_dir, row_now(TagState::Unknown{kOld}));
  put(scan_dir / "commit.jsonl", "not a ledger row\n");
  const RetagStep s = step();
  ASSERT_EQ(s.kind, RetagStep::Kind::Done) << s.failure;
  EXPECT_EQ(s.count, 1u);
  const auto opened = pexa_core::CodeIndex::build({{1, {"ab12"}}, {2, {"zz99"}}}, 10, std::vector<std::int64_t>{1, 2}, 20);
  EXPECT_EQ(tag(scan_dir), TagState::Unknown{pexa_scan::tag::against_of(opened.against)});
}

}  // namespace
}  // namespace pexa_commit

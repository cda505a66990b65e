// A first scan and a re-scan that meets a late photo, swept with the fault layer: every file call
// failed in turn and the power cut before each. After each run the scan is run again, as after a
// restart, and must finish with every photo on the card read, the photos untouched and no
// temporary left in the job's scan directory or on the card; a scan that failed must have said so
// in its own words, and one that answered finished must have kept what it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/json.hpp"
#include "photo/reader.hpp"
#include "scan/tests/clock_shoot.hpp"
#include "scan/tests/scan_fixture.hpp"
#include "store/scan/photo_index.hpp"
#include "tests/support/sweep.hpp"
#include "tests/support/text.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
namespace sweep = pexa_test::sweep;
using pexa_scan::testing::clock_photo;
using pexa_scan::testing::Job;
using pexa_scan::testing::put;
using pexa_scan::testing::slurp;
using pexa_store::scan::Persisted;

constexpr std::int64_t kSweepShot = 1'773'144'000'000;  // 2026-03-10T12:00:00Z

// The temporaries below `folder`, its subfolders included.
std::uint64_t temporaries_below(const fs::path& folder) {
  std::uint64_t n = sweep::temporaries_in(folder);
  std::error_code e;
  for (const auto& entry : fs::recursive_directory_iterator(folder, e))
    if (entry.is_directory()) n += sweep::temporaries_in(entry.path());
  return n;
}

struct ScanSweep : ::testing::Test {
  const pexa_photo::DiskPhotoReader disk;
  Job job;
  std::map<std::string, std::string> originals;  // every photo the card holds once the late one is in
  std::shared_ptr<std::optional<Scanned>> told = std::make_shared<std::optional<Scanned>>();
  std::optional<std::string> record_before;  // "scan.json" as the struck scan found it

  void SetUp() override {
    job.reader = &disk;
    job.header_check = [](const PhotoRow&, const fs::path&) {
      return std::optional<pexa_core::photo::TagState>(pexa_core::photo::TagState::Untagged{});
    };
    for (int i = 0; i < 4; ++i)
      originals[pexa_test::cat("IMG_", 100 + i, ".JPG")] =
          clock_photo(kSweepShot + i * 60'000, std::nullopt, "SN-1", "phone-1", 1);
  }
  const std::string& late() const { return originals.rbegin()->first; }
  // The card with every photo, or every photo but the late one; the job bound to it, not scanned.
  void lay_out(bool with_late) {
    last_scan::wait_given_up(job.scan_dir);
    fs::remove_all(job.scan_dir);
    fs::remove_all(job.folder);
    fs::create_directories(job.folder);
    for (const auto& [name, bytes] : originals)
      if (with_late || name != late()) put(job.folder / name, bytes);
    ASSERT_TRUE(pexa_store::scan::write_scan_file(job.scan_dir, pexa_store::scan::ScanFile::bound(job.folder, 1)));
    job.stop = 0;
    told->reset();
  }
  // The rows of the index whose photo was read, by photo name.
  std::map<std::string, bool> read_rows() {
    std::map<std::string, bool> out;
    if (auto rows = pexa_store::scan::read_photos(job.scan_dir))
      for (const auto& [id, row] : *rows) out[fs::path(id).filename().string()] = row.meta.ok();
    return out;
  }

  // What the struck scan answered: a refusal in the scan's words ("could-not-be-kept" with what
  // the file system said), or a finish whose readings are kept. A failure that answered anything
  // else is a refusal not told.
  void told_as_it_was(const sweep::Struck& s, sweep::Figures& f) {
    if (s.power_cut || !*told) return;
    const Scanned& out = **told;
    if (const auto* r = std::get_if<ScanRefusal>(&out.arm)) {
      const auto wire = pexa_core::json::compact(Scanned::write(out));
      const bool kept_words = r->why == ScanRefusal::Why::CouldNotBeKept && !r->text.empty() &&
                              wire.find("\"refusal\":\"could-not-be-kept\"") != std::string::npos;
      // A scan record the system would not hand over reads as no folder bound, as the command
      // answers it; nothing is touched then.
      const bool no_record = r->why == ScanRefusal::Why::NoFolder && slurp(job.scan_dir / "scan.json") == *record_before;
      if (!kept_words && !no_record) {
        ++f.untold;
        f.found.push_back(wire);
      }
      return;
    }
    const auto* finished = std::get_if<Scanned::Finished>(&out.arm);
    const auto record = pexa_store::scan::read_scan_file(job.scan_dir);
    const auto rows = read_rows();
    std::uint32_t unreadable = 0;
    for (const auto& [name, ok] : rows) unreadable += !ok;
    if (!finished || !record || !record->state.is<Persisted::Scanned>() || rows.size() != originals.size() ||
        finished->unreadable != unreadable || finished->photos != rows.size()) {
      ++f.untold;
      f.found.push_back(pexa_core::json::compact(Scanned::write(out)) + " with " + std::to_string(rows.size()) +
                        " rows, " + std::to_string(unreadable) + " unreadable");
    }
  }

  // After a struck scan: the scan again finishes, every photo on the card read, none touched.
  void check(const sweep::Struck& s, sweep::Figures& f) {
    told_as_it_was(s, f);
    job.stop = 0;
    if (!pexa_store::scan::read_scan_file(job.scan_dir)) {
      f.records_lost += originals.size();  // the job has lost its folder
      return;
    }
    const auto again = job.scan();
    last_scan::wait_given_up(job.scan_dir);
    const auto rows = read_rows();
    if (again.tag() != "finished") f.records_lost += originals.size();
    else
      for (const auto& [name, bytes] : originals)
        if (auto row = rows.find(name); row == rows.end() || !row->second) ++f.records_lost;
    for (const auto& [name, bytes] : originals)
      if (slurp(job.folder / name) != bytes) ++f.photos_damaged;
    f.temporaries_left += temporaries_below(job.scan_dir) + sweep::temporaries_in(job.folder);
  }

  sweep::Operation operation(std::string name, bool rescan) {
    sweep::Operation op;
    op.name = std::move(name);
    op.reset = [this, rescan] {
      lay_out(!rescan);
      record_before = slurp(job.scan_dir / "scan.json");
      if (!rescan) return;
      ASSERT_EQ(job.scan().tag(), "finished");
      // The removals that scan left running end before the sweep forks a copy of this process:
      // a copy made while one of them was inside the allocator would wait on its lock for ever.
      last_scan::wait_given_up(job.scan_dir);
      put(job.folder / late(), originals.at(late()));
      record_before = slurp(job.scan_dir / "scan.json");
    };
    // What a finished scan removes after its answer is part of the operation.
    op.run = [this] {
      *told = job.scan();
      last_scan::wait_given_up(job.scan_dir);
    };
    op.check = [this](const sweep::Struck& s, sweep::Figures& f) { check(s, f); };
    return op;
  }
};

// The passes' workers take their files in turns: a run may make a few calls fewer than the one
// counted. A scan makes more than a handful of calls.
void expect_scan_whole(const sweep::Figures& f) {
  EXPECT_GT(f.calls, 10u);
  sweep::expect_whole(f, true);
}

// Two suites, so that the two sweeps run side by side.
using FirstScanSweep = ScanSweep;
using RescanSweep = ScanSweep;

TEST_F(FirstScanSweep, LosesNothingWhereverTheDiskFailsOrThePowerGoes) {
  expect_scan_whole(sweep::run(operation("a first scan", false)));
}

TEST_F(RescanSweep, MeetingALatePhotoLosesNothingWhereverTheDiskFailsOrThePowerGoes) {
  expect_scan_whole(sweep::run(operation("a re-scan with a late photo", true)));
}

}  // namespace
}  // namespace pexa_scan

#include "scan/last_scan.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_scan::last_scan {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using pexa_store::scan::Persisted;
using pexa_store::scan::ScanFile;

struct Held {
  TempDir tmp;
  fs::path dir = tmp.path() / "scan";
  ScanFile record = ScanFile::bound("/t/a", 1);
  Held(std::vector<fs::path> then, std::uint64_t then_revision, std::vector<fs::path> now, std::uint64_t now_revision,
       std::int64_t held_at) {
    ScanFile finished = ScanFile::bound("/t/a", 1);
    finished.state = Persisted::Scanned{100};
    finished.first_scanned_at_ms = 100;
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir / kFolder, finished));
    sources::Catalog old = sources::Catalog::fresh("/t/a");
    old.roots = then;
    old.revision = then_revision;
    EXPECT_TRUE(sources::write_catalog_bytes(dir / kFolder, *old.serialize()));
    sources::Catalog current = sources::Catalog::fresh("/t/a");
    current.roots = now;
    current.revision = now_revision;
    record.held_finished_at_ms = held_at;
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir, record));
    EXPECT_TRUE(sources::write_catalog_bytes(dir, *current.serialize()));
  }
};

TEST(LastScan, RestorableKeepsTheRootsStillAttached) {
  Held h({"/t/a", "/t/b"}, 4, {"/t/a", "/t/c"}, 9, 100);
  auto r = restorable(h.dir, h.record);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->catalog);
  EXPECT_EQ(r->catalog->roots, std::vector<fs::path>{"/t/a"});
  EXPECT_EQ(r->cancel_takes_off, 1u);
  EXPECT_EQ(r->catalog->revision, 10u);
}

TEST(LastScan, RootsAttachedOnlyWithinACurrentRoot) {
  struct Case {
    fs::path held, current;
    bool attached;
  };
  for (const auto& c : std::vector<Case>{{"/t/a/day1", "/t/a", true}, {"/t/a", "/t/a/day1", false}, {"/t/ab", "/t/a", false}}) {
    Held h({c.held}, 1, {c.current}, 1, 100);
    auto r = restorable(h.dir, h.record);
    EXPECT_EQ(r.ok(), c.attached) << c.held << " in " << c.current;
    if (!c.attached) {
      EXPECT_EQ(r.error(), kNoneAttached);
    }
  }
}

TEST(LastScan, ACopyOfAnotherFinishIsNotHeld) {
  for (std::int64_t held_at : {99, 101}) {
    Held h({"/t/a"}, 1, {"/t/a"}, 1, held_at);
    auto r = restorable(h.dir, h.record);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNoneHeld);
    EXPECT_EQ(restore(h.dir, h.record).how, PutBack::How::Untouched);
  }
}

}  // namespace
}  // namespace pexa_scan::last_scan

#include "scan/last_scan.hpp"

#include <gtest/gtest.h>

#include "platform/faults.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/files.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/thumb_key.hpp"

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

TEST(LastScan, OnlyAFinishedScanIsHeldAsideAndAnEarlierCopyStays) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "scan";
  ScanFile record = testing::scanned_once("/t/a");
  ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, record));
  ASSERT_TRUE(sources::write_catalog_bytes(dir, *sources::Catalog::fresh("/t/a").serialize()));
  auto held = hold_aside(dir);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(*held, 6);
  EXPECT_TRUE(fs::exists(dir / kFolder / "scan.json"));
  EXPECT_TRUE(fs::exists(dir / kFolder / "sources.json"));
  EXPECT_FALSE(fs::exists(dir / kFolder / "photos.jsonl")) << "no index, none copied";
  const auto copy = testing::slurp(dir / kFolder / "scan.json");
  for (const pexa_store::scan::Persisted state : {Persisted{Persisted::Paused{1, 2}}, Persisted{Persisted::Scanning{3}}}) {
    ScanFile later = record;
    later.state = state;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, later));
    auto refused = hold_aside(dir);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the job's scan is not a finished one");
    EXPECT_EQ(testing::slurp(dir / kFolder / "scan.json"), copy);
  }
  // Put back over a scan that has an index of its own: the held copy had none, so it goes.
  record.state = Persisted::Paused{1, 2};
  record.held_finished_at_ms = 6;
  ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, record));
  testing::put(dir / "photos.jsonl", "");
  EXPECT_EQ(restore(dir, record).how, PutBack::How::Restored);
  EXPECT_FALSE(fs::exists(dir / "photos.jsonl"));
  EXPECT_EQ(testing::slurp(dir / "scan.json"), copy);
  EXPECT_FALSE(fs::exists(dir / kFolder));
}

TEST(LastScan, ACatalogThatWillNotBeWrittenBackLeavesTheIndexBackAndTheCopy) {
  Held h({"/t/a"}, 1, {"/t/a"}, 1, 100);
  testing::put(h.dir / kFolder / "photos.jsonl", "");
  const auto state = testing::slurp(h.dir / "scan.json");
  testing::put(h.dir / "photos.jsonl", "x");
  fs::create_directories(h.dir / "sources.json.writing" / "in-the-way");
  const PutBack back = restore(h.dir, h.record);
  EXPECT_EQ(back.how, PutBack::How::IndexBack);
  EXPECT_EQ(testing::slurp(h.dir / "photos.jsonl"), "");
  EXPECT_EQ(testing::slurp(h.dir / "scan.json"), state);
  EXPECT_TRUE(fs::exists(h.dir / kFolder / "scan.json"));
}

TEST(LastScan, ImagesOfDroppedRowsGoUnlessARestoredMadeRowSharesTheirKey) {
  TempDir tmp;
  auto row = [](std::string id, bool made) {
    pexa_store::scan::PhotoRow r;
    r.id = std::move(id);
    r.size = 1;
    if (made) r.thumb = pexa_core::photo::ThumbState::Made{};
    return r;
  };
  pexa_store::scan::PhotoIndex going{{"a", row("a", true)}, {"b", row("b", true)}, {"c", row("c", true)}};
  pexa_store::scan::PhotoIndex staying{{"a", row("a", true)}, {"b", row("b", false)}};
  for (const char* id : {"a", "b", "c"})
    for (const char* end : {".tile.jpg", ".jpg", ".large.jpg"}) testing::put(tmp.path() / "thumbs" / (thumb_key(row(id, true)) + end), "i");
  restore_thumbs(tmp.path(), going, staying);
  for (const char* end : {".tile.jpg", ".jpg", ".large.jpg"}) {
    EXPECT_TRUE(fs::exists(tmp.path() / "thumbs" / (thumb_key(row("a", true)) + end))) << end;
    EXPECT_FALSE(fs::exists(tmp.path() / "thumbs" / (thumb_key(row("b", true)) + end))) << end;
    EXPECT_FALSE(fs::exists(tmp.path() / "thumbs" / (thumb_key(row("c", true)) + end))) << end;
  }
}

// A row whose tile was made, of `size` bytes: another size is another image key.
pexa_store::scan::PhotoRow made_row(std::string id, std::uint64_t size) {
  pexa_store::scan::PhotoRow r;
  r.id = std::move(id);
  r.size = size;
  r.thumb = pexa_core::photo::ThumbState::Made{};
  return r;
}

// A write leaves every row going with a key of its own: their images all go, those of the rows
// staying made are kept, whichever thread removes them.
TEST(LastScan, ImagesOfADayOfDroppedRowsGoAndTheKeptStay) {
  TempDir tmp;
  const auto row = made_row;
  constexpr int kRows = 900;
  pexa_store::scan::PhotoIndex going, staying;
  for (int i = 0; i < kRows; ++i) {
    const std::string id = "p" + std::to_string(i);
    going.emplace(id, row(id, 1));
    if (i % 3 == 0) staying.emplace(id, row(id, 1));  // unchanged: the same key
    else staying.emplace(id, row(id, 2));              // rewritten: a key of its own
    for (const char* end : {".tile.jpg", ".jpg", ".large.jpg"}) testing::put(tmp.path() / "thumbs" / (thumb_key(row(id, 1)) + end), "i");
  }
  restore_thumbs(tmp.path(), going, staying);
  for (int i = 0; i < kRows; ++i)
    for (const char* end : {".tile.jpg", ".jpg", ".large.jpg"})
      ASSERT_EQ(fs::exists(tmp.path() / "thumbs" / (thumb_key(row("p" + std::to_string(i), 1)) + end)), i % 3 == 0) << i << end;
}

// The images going are looked for in one listing of their folder: a removal is asked only of an
// image there, whichever of its kinds were made, and what else the folder holds stays.
TEST(LastScan, ImagesOfDroppedRowsAreRemovedWhereTheFolderHoldsThem) {
  const auto row = made_row;
  const pexa_store::scan::PhotoIndex going{{"a", row("a", 1)}, {"b", row("b", 1)}, {"c", row("c", 1)}, {"d", row("d", 1)}};
  const pexa_store::scan::PhotoIndex staying{{"a", row("a", 1)}, {"b", row("b", 2)}, {"c", row("c", 2)}, {"d", row("d", 2)}};
  const std::string kept = thumb_key(row("a", 1));
  const std::string b = thumb_key(row("b", 1));
  const std::string c = thumb_key(row("c", 1));
  struct Case {
    const char* what;
    std::vector<std::string> held;   // in "thumbs" before
    std::vector<std::string> going;  // of those, the images removed
  };
  const std::vector<Case> cases{
      {"no thumbs folder", {}, {}},
      {"tiles, one thumbnail, one large image, and names that are no image of a row going",
       {kept + ".tile.jpg", kept + ".jpg", b + ".tile.jpg", b + ".jpg", c + ".tile.jpg", c + ".large.jpg", b + ".tile.jpg.old",
        ".writing-" + c + ".tile.jpg", "notes.txt"},
       {b + ".tile.jpg", b + ".jpg", c + ".tile.jpg", c + ".large.jpg"}},
  };
  for (const Case& k : cases) {
    TempDir tmp;
    for (const auto& name : k.held) testing::put(tmp.path() / "thumbs" / name, "i");
    pexa_platform::faults::arm({});
    restore_thumbs(tmp.path(), going, staying);
    std::set<std::string> removed;
    for (const auto& call : pexa_platform::faults::disarm())
      if (call.call == pexa_platform::faults::Call::Remove) removed.insert(call.path.filename().string());
    EXPECT_EQ(removed, std::set<std::string>(k.going.begin(), k.going.end())) << k.what;
    for (const auto& name : k.held)
      EXPECT_EQ(fs::exists(tmp.path() / "thumbs" / name), !removed.contains(name)) << k.what << ": " << name;
  }
}

}  // namespace
}  // namespace pexa_scan::last_scan

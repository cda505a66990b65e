#include "scan/scan_state.hpp"

#include <gtest/gtest.h>

#include "scan/catalog.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using namespace pexa_scan::testing;
using P = pexa_store::scan::Persisted;

struct StateDir {
  pexa_platform::testing::TempDir tmp;
  fs::path dir = tmp.path();
  StateDir() {
  }

  // Three photos of two bodies, one unreadable, "c.jpg" of body C hidden.
  void index() {
    PhotoIndex rows;
    auto shown = row("a.jpg", "B", kDay);
    shown.thumb = pexa_core::photo::ThumbState::Made{pexa_core::photo::ThumbFrom::FullDecode};
    add(rows, std::move(shown));
    add(rows, unreadable("bad.jpg"));
    auto hidden = row("c.jpg", "C", kDay + 1);
    hidden.thumb = pexa_core::photo::ThumbState::Made{pexa_core::photo::ThumbFrom::FullDecode};
    add(rows, std::move(hidden));
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    ASSERT_TRUE(pexa_store::scan::append_hidden(dir, {{"c.jpg", true, 5}}).ok());
  }
  void record(P state, std::uint32_t total, bool first_scan, std::optional<std::int64_t> first_scanned) {
    auto r = pexa_store::scan::ScanFile::bound("/shoot", kDay);
    r.state = std::move(state);
    r.counts = {total, 1, 2, 3};
    r.first_scan = first_scan;
    r.first_scanned_at_ms = first_scanned;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, r));
  }
};

std::string phase(const ScanStateDto& s) { return to_json(s.state).dump(); }

TEST(ScanState, PhaseByRunningAndPersistedState) {
  const struct {
    const char* name;
    bool running;
    P state;
    std::uint32_t total;
    const char* phase;
  } cases[] = {
      {"running over scanned", true, P::Scanned{9}, 5, R"({"phase":"scanning","detail":{"done":3,"of":5}})"},
      {"running, total below done", true, P::Bound{}, 2, R"({"phase":"scanning","detail":{"done":3,"of":null}})"},
      {"bound", false, P::Bound{}, 5, R"({"phase":"bound"})"},
      {"cut off by a quit", false, P::Scanning{1}, 0, R"({"phase":"interrupted","detail":{"done":3,"of":null}})"},
      {"paused 120 of 100", false, P::Paused{120, 100}, 5, R"({"phase":"paused","detail":{"done":120,"of":null}})"},
      {"paused 120 of 0", false, P::Paused{120, 0}, 5, R"({"phase":"paused","detail":{"done":120,"of":null}})"},
      {"paused 120 of 150", false, P::Paused{120, 150}, 5, R"({"phase":"paused","detail":{"done":120,"of":150}})"},
      {"scanned: the shown photos", false, P::Scanned{9}, 5,
       R"({"phase":"scanned","detail":{"photos":2,"bodies":1,"finishedAtMs":9}})"},
  };
  StateDir d;
  d.index();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.record(c.state, c.total, false, std::nullopt);
    EXPECT_EQ(phase(read_scan_state(d.dir, c.running)), c.phase);
  }
}

TEST(ScanState, HiddenPhotosCountAsBodiesButNotAsUnreadableOrFullDecodes) {
  StateDir d;
  d.index();
  d.record(P::Scanned{9}, 3, false, 9);
  const auto s = read_scan_state(d.dir, false);
  EXPECT_EQ(s.folder, "/shoot");
  EXPECT_EQ(s.bodies, (std::vector<BodyCountDto>{{"B", "Model B", 1}, {"C", "Model C", 1}}));
  ASSERT_EQ(s.unreadable.size(), 1u);
  EXPECT_EQ(to_json(s.unreadable[0]).dump(), R"({"id":"bad.jpg","container":"jpeg","why":{"why":"no-exif"}})");
  EXPECT_EQ(s.tiles_from_full_decode, 1u) << "the hidden one left out";
  EXPECT_EQ(s.skipped_backups, 1u);
  EXPECT_EQ(s.skipped_other, 2u);
  EXPECT_EQ(s.unreadable_dirs, 3u);
  EXPECT_TRUE(s.kept);
  EXPECT_TRUE(s.cancelable) << "scanned and kept";
}

TEST(ScanState, TheFolderIsOneStillAttached) {
  const struct {
    const char* name;
    std::optional<std::vector<fs::path>> roots;  // none: no catalog
    std::optional<std::string> folder;
  } cases[] = {
      {"no catalog: the bound folder", std::nullopt, "/shoot"},
      {"the bound folder among others", std::vector<fs::path>{"/more", "/shoot"}, "/shoot"},
      {"the bound folder removed", std::vector<fs::path>{"/more", "/else"}, "/more"},
      {"every folder removed", std::vector<fs::path>{}, std::nullopt},
  };
  StateDir d;
  d.index();
  d.record(P::Scanned{9}, 3, false, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(d.dir / sources::kCatalogFile);
    if (c.roots) {
      auto catalog = sources::Catalog::fresh("/shoot");
      catalog.roots = *c.roots;
      ASSERT_TRUE(sources::write_catalog(catalog, d.dir).ok());
    }
    EXPECT_EQ(read_scan_state(d.dir, false).folder, c.folder);
  }
}

TEST(ScanState, CancelableAndKept) {
  const struct {
    const char* name;
    P state;
    bool first_scan;
    std::optional<std::int64_t> first_scanned;
    bool kept, cancelable;
  } cases[] = {
      {"a first scan", P::Scanning{1}, true, std::nullopt, false, true},
      {"a later scan with nothing held aside", P::Paused{1, 2}, false, 7, true, false},
      {"never scanned, no mark", P::Bound{}, false, std::nullopt, false, false},
  };
  StateDir d;
  d.index();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.record(c.state, 3, c.first_scan, c.first_scanned);
    const auto s = read_scan_state(d.dir, false);
    EXPECT_EQ(s.kept, c.kept);
    EXPECT_EQ(s.cancelable, c.cancelable);
    EXPECT_EQ(s.cancel_takes_off, 0u);
  }
}

TEST(ScanState, WhatDoesNotReadStillAnswers) {
  StateDir d;
  EXPECT_EQ(to_json(read_scan_state(d.dir, true)).dump(),
            R"({"folder":null,"state":{"phase":"no-folder"},"bodies":[],"unreadable":[],"skippedBackups":0,)"
            R"("skippedOther":0,"unreadableDirs":0,"tilesFromFullDecode":0,"kept":false,"cancelable":false,"cancelTakesOff":0})")
      << "no scan file: the empty state, even while running";
  d.record(P::Paused{4, 9}, 3, false, std::nullopt);
  put(d.dir / "photos.jsonl", "not a row\n");
  const auto s = read_scan_state(d.dir, false);
  EXPECT_EQ(phase(s), R"({"phase":"paused","detail":{"done":4,"of":9}})");
  EXPECT_TRUE(s.bodies.empty());
  EXPECT_TRUE(s.unreadable.empty());
}

}  // namespace
}  // namespace pexa_scan

#include "scan/sheet.hpp"

#include <gtest/gtest.h>

#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using namespace pexa_scan::testing;
using pexa_core::photo::Against;
using pexa_core::photo::TagState;

struct SheetDir {
  fs::path dir;
  explicit SheetDir(const std::string& name) : dir(fs::path(::testing::TempDir()) / ("h26-sheet-" + name)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~SheetDir() { fs::remove_all(dir); }
  void photos() {
    PhotoIndex rows;
    auto coded = row("a.jpg", "B", kDay);
    coded.tag = TagState::Subjects{{7}, Against{11, 12, std::nullopt, std::nullopt}};
    add(rows, std::move(coded));
    add(rows, row("b.jpg", "B", kDay + 1'000));
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    ASSERT_TRUE(pexa_store::scan::append_decision(
                    dir, {"a.jpg", pexa_core::event::SubjectRef::issued(9), {pexa_core::event::SubjectRef::issued(7)},
                          std::nullopt, 5})
                    .ok());
  }
  void append(std::string_view file, const std::string& bytes) {
    const auto text = slurp(dir / file).value_or("");
    put(dir / file, text + bytes);
  }
  SheetParts read() const {
    SheetRequest r;
    r.scan_dir = dir;
    r.job = 3;
    r.roster.held = RosterState::Held{std::nullopt, std::nullopt, 11, 12, {7, 9}, {7, 9}};
    return photo_sheet_blocking(std::move(r));
  }
};

TEST(PhotoSheet, NeverScannedDrawsNothing) {
  SheetDir d("never");
  const auto s = d.read();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_FALSE(s.hidden_unreadable);
  EXPECT_TRUE(s.unread.empty());
}

TEST(PhotoSheet, ReadsTheJobsFiles) {
  SheetDir d("good");
  d.photos();
  const auto s = d.read();
  ASSERT_EQ(s.photos.photos.size(), 2u);
  const auto& a = s.photos.photos[0];
  EXPECT_EQ(a.status, assign::FrameStatusDto::Tagged);
  EXPECT_EQ(a.subjects.at(0).ref, pexa_core::event::SubjectRef::issued(9)) << "the move stands";
  EXPECT_EQ(a.matched.at(0).ref, pexa_core::event::SubjectRef::issued(7));
  EXPECT_TRUE(a.tile.starts_with("http://pexa-thumb.localhost/3/"));
  EXPECT_TRUE(a.tile.ends_with(".tile.jpg"));
}

TEST(PhotoSheet, AnUnreadableHiddenRecordDrawsNoPhotos) {
  SheetDir d("hidden");
  d.photos();
  d.append(pexa_store::scan::kHiddenFile, "not a line\n");
  const auto s = d.read();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_TRUE(s.hidden_unreadable);
}

TEST(PhotoSheet, AnUnreadableJournalReadsAsEmptyAndIsNamed) {
  SheetDir d("decisions");
  d.photos();
  d.append(pexa_store::scan::kDecisionsFile, "not a line\n");
  d.append(pexa_store::scan::kScreensFile, "{\n");
  const auto s = d.read();
  ASSERT_EQ(s.photos.photos.size(), 2u);
  EXPECT_EQ(s.photos.photos[0].subjects.at(0).ref, pexa_core::event::SubjectRef::issued(7)) << "the matcher's filing";
  EXPECT_FALSE(s.photos.photos[0].moved);
  EXPECT_EQ(s.unread, (std::vector<std::string>{"decisions", "screens"}));
  EXPECT_FALSE(s.hidden_unreadable);
}

TEST(PhotoSheet, TheEmptySheet) {
  const auto s = empty_sheet();
  EXPECT_TRUE(s.photos.photos.empty());
  EXPECT_EQ(s.photos.journals, assign::JournalsStateDto::NothingHere);
  EXPECT_FALSE(s.hidden_unreadable);
}

TEST(PhotoSheet, SourcePathsOfAPhoto) {
  sources::Catalog c = sources::Catalog::fresh("/shoot");
  c.add_root("/extra");
  c.sources["a"] = {"/shoot/a.jpg", "p"};
  c.sources["b"] = {"/elsewhere/b.jpg", "p"};
  c.sources["c"] = {"/extra/c.jpg", "p", "", true};
  c.sources["d"] = {"/extra/d.jpg", "p"};
  c.sources["e"] = {"/shoot/e.jpg", "q"};
  EXPECT_EQ(source_paths_of(c, "p"), (std::vector<fs::path>{"/shoot/a.jpg", "/extra/d.jpg"}));
}

}  // namespace
}  // namespace pexa_scan

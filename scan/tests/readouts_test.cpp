// The Diagnostics counts of a login's scans and the tiles of upload frames, over scan
// directories written in code.
#include "scan/readouts.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "scan/thumb_key.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using pexa_core::photo::ThumbFrom;
using pexa_core::photo::ThumbState;
using pexa_store::scan::PhotoRow;

void scanned(const fs::path& dir, std::uint32_t photos) {
  auto f = pexa_store::scan::ScanFile::bound("/photos", 1);
  f.counts = {photos, 2, 3, 4};
  ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, f).ok());
}

PhotoRow row(std::string id, bool readable, ThumbState thumb) {
  PhotoRow r;
  r.id = std::move(id);
  r.size = 10;
  r.mtime_ms = 20;
  if (readable) r.meta = pexa_core::photo::PhotoMeta{};
  r.thumb = std::move(thumb);
  return r;
}

TEST(JobNumber, ReadsSignedDecimalNamesOnly) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"12", 12}, {"+7", 7}, {"-3", -3}, {"007", 7}, {"notes", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt}, {"+-3", std::nullopt}, {"1e3", std::nullopt}, {" 1", std::nullopt}, {"12a", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}, {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(job_number(name), want) << name;
}

TEST(ScanCounts, EveryNumberedJobInOrderWithItsCounts) {
  const pexa_platform::testing::TempDir tmp;
  for (const char* name : {"12", "+7", "-3", "007", "notes"}) scanned(tmp.path() / name, 5);
  fs::create_directories(tmp.path() / "40");  // no scan state: no row
  pexa_store::scan::PhotoIndex index;
  index.emplace("a.jpg", row("a.jpg", true, ThumbState::Made{ThumbFrom::FullDecode}));
  index.emplace("b.jpg", row("b.jpg", true, ThumbState::Made{ThumbFrom::Header}));
  index.emplace("c.jpg", row("c.jpg", false, ThumbState::Pending{}));
  ASSERT_TRUE(pexa_store::scan::write_photos(tmp.path() / "12", index).ok());

  const auto rows = counts_blocking(tmp.path());
  std::vector<std::int64_t> jobs;
  for (const auto& r : rows) jobs.push_back(r.job);
  EXPECT_EQ(jobs, (std::vector<std::int64_t>{-3, 7, 7, 12}));
  EXPECT_EQ(rows.back(), (ScanCountsDto{12, 5, 1, 2, 3, 4, 1, std::nullopt}));
  EXPECT_EQ(rows.front(), (ScanCountsDto{-3, 5, 0, 2, 3, 4, 0, std::nullopt}));
  EXPECT_TRUE(counts_blocking(tmp.path() / "nobody").empty());

  // The review time is asked of each job's own directory.
  const auto reviewed = counts_blocking(tmp.path(), [&](const fs::path& dir) -> std::optional<std::int64_t> {
    if (dir == tmp.path() / "12") return 90'000;
    return std::nullopt;
  });
  EXPECT_EQ(reviewed.back().review_ms, 90'000);
  EXPECT_EQ(reviewed.front().review_ms, std::nullopt);
}

TEST(UploadPhotoIds, HeldPhotosInFrameOrderUntilTheSheetHasEnough) {
  pexa_store::scan::PhotoIndex index;
  PhotoRow split = row("@unsettled/a.jpg", true, ThumbState::Pending{});
  split.physical_id = "a.jpg";
  index.emplace(split.id, split);
  index.emplace("b.jpg", row("b.jpg", true, ThumbState::Pending{}));
  index.emplace("c.jpg", row("c.jpg", true, ThumbState::Pending{}));
  const std::vector<std::string> frames = {"gone.jpg", "c.jpg", "B.jpg", "@unsettled/a.jpg", "b.jpg"};
  std::vector<FrameTileRef> got;
  upload_photo_ids(frames, index, 42, "base", [&](FrameTileRef r) {
    got.push_back(std::move(r));
    return true;
  });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].photo, "c.jpg");
  EXPECT_EQ(got[1].photo, "@unsettled/a.jpg");
  EXPECT_EQ(got[2].photo, "b.jpg");
  // The tile of a row with a physical id is named from that id.
  PhotoRow by_physical = row("a.jpg", true, ThumbState::Pending{});
  EXPECT_EQ(got[1].tile, thumb_url("base", 42, thumb_key(by_physical), ImageKind::Tile));
  EXPECT_NE(got[1].tile, thumb_url("base", 42, thumb_key(row(split.id, true, ThumbState::Pending{})), ImageKind::Tile));
  std::size_t asked = 0;
  upload_photo_ids(frames, index, 42, "base", [&](FrameTileRef) { return ++asked < 2; });
  EXPECT_EQ(asked, 2u);
  upload_photo_ids(frames, {}, 42, "base", [&](FrameTileRef) { return ADD_FAILURE(), true; });
}

}  // namespace
}  // namespace pexa_scan

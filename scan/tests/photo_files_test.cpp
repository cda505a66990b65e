// A job's photo files for the page over a scan directory made in code: images made on the first
// request and served from "thumbs" after, what is never made, what a made file is served for
// anyway, and a folder let go of while an image is made.
#include "scan/photo_files.hpp"
#include "scan/source_of.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include "photo/images.hpp"
#include "platform/faults.hpp"
#include "platform/photo_file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/ledgers_fixture.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;
using pexa_core::photo::ThumbState;
using pexa_photo::ImageKind;
using namespace pexa_scan::testing;

// Images made as small JPEG texts naming what they were made from.
class Reader final : public pexa_photo::PhotoReader {
 public:
  bool header = true;
  mutable int larges = 0;
  std::function<void()> while_making;

  pexa_core::photo::MetaResult read_meta(const Path&, Container) const override {
    return pexa_core::err(pexa_core::photo::Unreadable::no_exif());
  }
  pexa_photo::preview::Answer<std::optional<std::string>> header_thumbnail(const Path&, Container) const override {
    if (!header) return std::optional<std::string>();
    return std::optional<std::string>("header");
  }
  pexa_photo::preview::Answer<std::string> large_source(const Path& path, Container) const override {
    ++larges;
    return "large of " + path.filename().string();
  }
  pexa_photo::thumbs::Done make_thumbnail(std::string_view bytes, std::uint8_t, const Path& target,
                                          ImageKind kind) const override {
    if (while_making) while_making();
    put(target, "\xFF\xD8 " + std::string(pexa_photo::image_suffix(kind)) + " from " + std::string(bytes));
    return pexa_core::Unit{};
  }
  pexa_photo::thumbs::Done tile_from_header(std::string_view jpeg, std::uint8_t, const Path& target) const override {
    put(target, "\xFF\xD8 tile from " + std::string(jpeg));
    return pexa_core::Unit{};
  }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen(std::string_view) const override { return std::nullopt; }
  std::optional<pexa_photo::screen::ScreenReading> decode_screen_hard(std::string_view) const override {
    return std::nullopt;
  }
  pexa_core::Result<pexa_photo::header::HeaderRead, std::string> read_header(const Path&, Container) const override {
    return pexa_core::err(std::string("none"));
  }
};

struct Images : ::testing::Test {
  pexa_platform::testing::TempDir tmp;
  fs::path shoot = tmp.path() / "shoot";
  fs::path dir = tmp.path() / "scans" / "7";
  fs::path roster = tmp.path() / "rosters" / "7.roster";
  pexa_store::scan::PhotoIndex rows;
  Reader reader;

  void SetUp() override {
    ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(shoot, kDay)));
    put(roster, "sealed");
    photo("a.jpg", ThumbState::Made{});
    photo("failed.jpg", ThumbState::Failed{"no"});
    photo("pending.jpg", ThumbState::Pending{});
    photo("hidden.jpg", ThumbState::Made{});
    photo("changed.jpg", ThumbState::Made{});
    put(shoot / "changed.jpg", "longer than it was");
    auto bad = unreadable("bad.jpg");
    bad.thumb = ThumbState::Made{};
    add(rows, bad);
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    ASSERT_TRUE(pexa_store::scan::append_hidden(dir, {{"hidden.jpg", true, 1}}));
  }
  void photo(const std::string& id, ThumbState thumb) {
    put(shoot / id, "photo " + id);
    auto r = row(id, "B", kDay);
    r.size = fs::file_size(shoot / id);
    r.mtime_ms = *pexa_platform::mtime_ms(shoot / id);
    r.thumb = std::move(thumb);
    add(rows, std::move(r));
  }
  std::string key(const std::string& id) { return pexa_photo::image_key(rows.at(id)); }
  std::optional<std::string> get(const std::string& id, ImageKind kind) {
    return thumb_for(dir, roster, key(id), kind, reader, testing::test_ledgers());
  }
  fs::path file(const std::string& id, ImageKind kind) { return pexa_photo::images::image_path(dir, key(id), kind); }
};

TEST_F(Images, EachKindIsMadeOnceThenServedFromItsFile) {
  EXPECT_EQ(get("a.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of a.jpg");
  EXPECT_EQ(get("a.jpg", ImageKind::Large), "\xFF\xD8 .large.jpg from large of a.jpg");
  EXPECT_EQ(get("a.jpg", ImageKind::Tile), "\xFF\xD8 tile from header");
  EXPECT_EQ(reader.larges, 2);
  // Served again without the index: nothing else is checked once a file is there.
  put(dir / "photos.jsonl", "{\n");
  EXPECT_EQ(get("a.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of a.jpg");
  EXPECT_EQ(reader.larges, 2);
}

TEST_F(Images, ATileWithoutAHeaderThumbnailIsCutFromTheWholePicture) {
  reader.header = false;
  fs::remove(file("a.jpg", ImageKind::Tile));
  EXPECT_EQ(get("a.jpg", ImageKind::Tile), "\xFF\xD8 .tile.jpg from large of a.jpg");
}

TEST_F(Images, AFileThatHoldsNoImageIsMadeAgain) {
  for (const std::string& bytes : {std::string(), std::string("GIF89a"), std::string("\xFF", 1)}) {
    put(file("a.jpg", ImageKind::Thumbnail), bytes);
    EXPECT_EQ(get("a.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of a.jpg") << bytes.size();
  }
}

TEST_F(Images, WhatIsNeverMadeAndWhatAMadeFileIsServedFor) {
  const struct {
    const char* id;
    ImageKind kind;
  } never[] = {
      {"failed.jpg", ImageKind::Tile},    // the scan could not make its tile
      {"pending.jpg", ImageKind::Tile},   // nor has it yet
      {"hidden.jpg", ImageKind::Thumbnail},
      {"bad.jpg", ImageKind::Thumbnail},  // no reading
      {"changed.jpg", ImageKind::Thumbnail},
  };
  for (const auto& c : never) {
    EXPECT_EQ(get(c.id, c.kind), std::nullopt) << c.id;
    EXPECT_FALSE(fs::exists(file(c.id, c.kind))) << c.id;
  }
  EXPECT_EQ(get("failed.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of failed.jpg");
  EXPECT_EQ(thumb_for(dir, roster, std::string(32, 'e'), ImageKind::Thumbnail, reader, testing::test_ledgers()), std::nullopt);

  // A hidden photo's image made before it was hidden is still served.
  put(file("hidden.jpg", ImageKind::Thumbnail), "\xFF\xD8 made before");
  EXPECT_EQ(get("hidden.jpg", ImageKind::Thumbnail), "\xFF\xD8 made before");

  // Names no longer held: nothing new is made, what was made is served.
  fs::remove(roster);
  EXPECT_EQ(get("a.jpg", ImageKind::Large), std::nullopt);
  EXPECT_EQ(get("failed.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of failed.jpg");
  fs::create_directories(roster);  // a folder is no roster file either
  EXPECT_EQ(get("a.jpg", ImageKind::Large), std::nullopt);
}

// Enough photos that their keys share the lookup's slots and runs of them wrap past its end.
TEST_F(Images, EveryPhotoOfALargeJobIsFoundByItsOwnKey) {
  constexpr int kMany = 3'000;
  for (int i = 0; i < kMany; ++i) photo("many-" + std::to_string(i) + ".jpg", ThumbState::Made{});
  ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
  for (int i = 0; i < kMany; ++i) {
    const std::string id = "many-" + std::to_string(i) + ".jpg";
    ASSERT_EQ(get(id, ImageKind::Tile), "\xFF\xD8 tile from header") << id;
  }
  // Keys no photo has, some of them sharing a held key's first characters.
  for (int i = 0; i < 200; ++i) {
    std::string other = key("many-" + std::to_string(i) + ".jpg");
    other[31] = other[31] == '0' ? '1' : '0';
    if (i % 2) other[20] = other[20] == 'a' ? 'b' : 'a';
    EXPECT_EQ(thumb_for(dir, roster, other, ImageKind::Tile, reader, testing::test_ledgers()), std::nullopt) << other;
  }
  EXPECT_EQ(get("hidden.jpg", ImageKind::Thumbnail), std::nullopt);
}

TEST_F(Images, AFolderLetGoOfWhileAnImageIsMadeTakesTheImagesWithIt) {
  reader.while_making = [&] {
    fs::remove(dir / "scan.json");
    fs::remove(dir / "photos.jsonl");
    fs::remove(dir / "hidden.jsonl");
  };
  EXPECT_EQ(get("a.jpg", ImageKind::Thumbnail), std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "thumbs"));
  EXPECT_FALSE(fs::exists(dir));
}

// Each request finds its photo among rows kept from the last; whatever the job's files say since
// is what the next request goes by.
TEST_F(Images, EachRequestGoesByTheJobsFilesAsTheyAreNow) {
  ASSERT_EQ(get("a.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of a.jpg");

  // Hidden since: its images are no longer made.
  ASSERT_TRUE(pexa_store::scan::append_hidden(dir, {{"failed.jpg", true, 2}}));
  EXPECT_EQ(get("failed.jpg", ImageKind::Thumbnail), std::nullopt);
  // Shown again: they are.
  ASSERT_TRUE(pexa_store::scan::append_hidden(dir, {{"failed.jpg", false, 3}}));
  EXPECT_EQ(get("failed.jpg", ImageKind::Thumbnail), "\xFF\xD8 .jpg from large of failed.jpg");

  // A rescan finds the pending tile made: the tile is made on request.
  rows.at("pending.jpg").thumb = ThumbState::Made{};
  ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
  EXPECT_EQ(get("pending.jpg", ImageKind::Tile), "\xFF\xD8 tile from header");

  // The changed file rescanned: its new key is served, the old one no longer names a photo.
  const std::string old_key = key("changed.jpg");
  rows.at("changed.jpg").size = fs::file_size(shoot / "changed.jpg");
  rows.at("changed.jpg").mtime_ms = *pexa_platform::mtime_ms(shoot / "changed.jpg");
  ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
  EXPECT_NE(key("changed.jpg"), old_key);
  EXPECT_EQ(thumb_for(dir, roster, old_key, ImageKind::Large, reader, testing::test_ledgers()), std::nullopt);
  EXPECT_EQ(get("changed.jpg", ImageKind::Large), "\xFF\xD8 .large.jpg from large of changed.jpg");

  // The job bound to another folder holding the same names: the photo's file is read from there.
  const fs::path moved = tmp.path() / "moved";
  put(moved / "a.jpg", "photo a.jpg");
  fs::last_write_time(moved / "a.jpg", fs::last_write_time(shoot / "a.jpg"));
  ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(moved, kDay)));
  EXPECT_EQ(get("a.jpg", ImageKind::Large), "\xFF\xD8 .large.jpg from large of a.jpg");
  fs::remove(file("a.jpg", ImageKind::Large));
  fs::remove(moved / "a.jpg");
  EXPECT_EQ(get("a.jpg", ImageKind::Large), std::nullopt);
}

TEST_F(Images, OriginalsAreTheIndexedPhotosFilesInTheOrderAsked) {
  EXPECT_EQ(originals(dir, {"hidden.jpg", "gone.jpg", "a.jpg", "../a.jpg"}),
            (std::vector<fs::path>{shoot / "hidden.jpg", shoot / "a.jpg"}));
  put(dir / "hidden.jsonl", "not a line\n");
  EXPECT_TRUE(originals(dir, {"a.jpg"}).empty());
  fs::remove(dir / "hidden.jsonl");
  fs::remove(dir / "scan.json");
  EXPECT_TRUE(originals(dir, {"a.jpg"}).empty());
}

// Whether a photo's file is still the one its row was read from, or the one this program last
// wrote over it: a commit's rows name the file as the latest write left it, whatever the rows
// before it and the index row say. The job's source versions are opened only for a file that may
// be the written one.
TEST(SameFile, TheRowsOwnFileOrTheOneTheLatestWriteLeft) {
  pexa_platform::testing::TempDir tmp;
  const fs::path file = tmp.path() / "shoot" / "a.jpg";
  put(tmp.path() / "scan" / "source-versions.json", "{}");
  const auto digest_of = [](const std::string& bytes) {
    const auto d = pexa_core::crypto::sha256(bytes);
    return pexa_core::Digest(pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
  };
  const auto touch = [&](std::int64_t ms) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::milliseconds(ms)); };
  struct Case {
    const char* what;
    std::function<void(PhotoRow&)> row;
    std::function<void()> file;
    bool written;  // the ledger's latest row for the file, its after-write fingerprint taken now
    std::function<void()> since;  // after the fingerprint is taken
    bool same;
  };
  const std::vector<Case> cases = {
      {"as it was read", [](PhotoRow&) {}, [] {}, false, [] {}, true},
      {"no stamp kept, size and time alike", [](PhotoRow& r) { r.stamp.reset(); }, [] {}, false, [] {}, true},
      {"same size and time, other bytes",
       [](PhotoRow&) {},
       [&] {
         const auto when = fs::last_write_time(file);
         put(file, "the phote");
         fs::last_write_time(file, when);
       },
       false, [] {}, false},
      {"the same bytes touched since", [](PhotoRow&) {}, [&] { touch(5'000); }, false, [] {}, false},
      {"gone", [](PhotoRow&) {}, [&] { fs::remove(file); }, false, [] {}, false},
      {"written twice since it was read", [](PhotoRow&) {}, [&] { put(file, "the photo, coded twice"); }, true, [] {}, true},
      {"written, then touched", [](PhotoRow&) {}, [&] { put(file, "the photo, coded"); }, true, [&] { touch(5'000); }, false},
  };
  for (const auto& c : cases) {
    put(file, "the photo");
    const PhotoRow read = row_on_disk("a.jpg", file, pexa_core::photo::TagState::Untagged{});
    PhotoRow r = read;
    c.row(r);
    c.file();
    ledgers::Ledgers books = test_ledgers();
    ledgers::LatestRows rows;
    if (c.written) {
      auto& row = rows[file];
      row.before.sha256 = digest_of("the photo, coded once");
      row.after = {digest_of(*slurp(file)), fs::file_size(file), *pexa_platform::mtime_ms(file)};
    }
    books.rows_by_photo = [&](const fs::path&) -> pexa_core::Result<ledgers::LatestRows, std::string> {
      return rows;
    };
    c.since();
    pexa_platform::faults::arm({});
    EXPECT_EQ(sources::same_file(tmp.path() / "scan", file, r, books), c.same) << c.what;
    const auto calls = pexa_platform::faults::disarm();
    const bool versions_opened = std::any_of(calls.begin(), calls.end(), [](const auto& call) {
      return call.path.filename() == "source-versions.json";
    });
    EXPECT_EQ(versions_opened, c.written && c.same) << c.what;
  }
}

}  // namespace
}  // namespace pexa_scan

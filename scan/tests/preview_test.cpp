// Which files a preview of the picked photos opens and at which of them: the picked photo's
// place only while every photo gave its file, so the place still names the photo picked.
#include "scan/preview.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {
namespace {

namespace fs = std::filesystem;

struct PreviewOf : ::testing::Test {
  pexa_platform::testing::TempDir tmp;
  fs::path shoot = tmp.path() / "shoot";
  fs::path dir = tmp.path() / "scans" / "11";

  void SetUp() override {
    ASSERT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound(shoot, 0)));
    pexa_store::scan::PhotoIndex rows;
    for (const char* id : {"a.jpg", "b.jpg", "sub/h.jpg"}) testing::add(rows, testing::row(id, "B", 0));
    ASSERT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    ASSERT_TRUE(pexa_store::scan::append_hidden(dir, {{"sub/h.jpg", true, 1}}));
  }
};

TEST_F(PreviewOf, OpensAtThePickedPhotoOnlyWhenEveryPhotoGaveAFile) {
  using Files = std::vector<fs::path>;
  const fs::path a = shoot / "a.jpg", b = shoot / "b.jpg", h = shoot / "sub/h.jpg";
  struct Case {
    std::vector<std::string> photos;
    std::optional<std::string> at;
    Files files;
    std::size_t position;
  } cases[] = {
      {{"b.jpg", "a.jpg"}, "a.jpg", {b, a}, 1},
      {{"b.jpg", "a.jpg"}, "b.jpg", {b, a}, 0},
      {{"b.jpg", "sub/h.jpg"}, "sub/h.jpg", {b, h}, 1},  // a hidden photo is previewed like any other
      {{"b.jpg", "a.jpg"}, std::nullopt, {b, a}, 0},
      {{"b.jpg", "a.jpg"}, "c.jpg", {b, a}, 0},
      {{"b.jpg", "c.jpg", "a.jpg"}, "a.jpg", {b, a}, 0},
      {{"b.jpg", "../a.jpg", "a.jpg"}, "a.jpg", {b, a}, 0},
      {{"b.jpg", "/etc/passwd", "a.jpg"}, "a.jpg", {b, a}, 0},
      {{}, "a.jpg", {}, 0},
  };
  for (const auto& c : cases) {
    const Preview preview = preview_of(dir, c.photos, c.at);
    EXPECT_EQ(preview.files, c.files) << c.photos.size() << " photos at " << c.at.value_or("(none)");
    EXPECT_EQ(preview.position, c.position) << c.photos.size() << " photos at " << c.at.value_or("(none)");
  }
}

TEST_F(PreviewOf, AFolderThatWillNotReadOpensNothing) {
  testing::put(dir / "hidden.jsonl", "not a line\n");
  const Preview preview = preview_of(dir, {"b.jpg", "a.jpg"}, "a.jpg");
  EXPECT_TRUE(preview.files.empty());
  EXPECT_EQ(preview.position, 0u);
}

}  // namespace
}  // namespace pexa_scan

#include "photo/images.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "photo/tests/synth.hpp"
#include "platform/file.hpp"

namespace {

using namespace pexa_photo;
using pexa_photo::images::JobFiles;
using pexa_store::scan::PhotoRow;
using pexa_store::scan::ScreenLine;
namespace synth = pexa_photo::synth;
namespace fs = std::filesystem;

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = pexa_platform::create_temp_directory("pexa-images-");
    ASSERT_TRUE(d);
    root = *d;
    scan_dir = root / "Scans" / "u" / "1234";
    fs::create_directories(scan_dir);
    photo = root / "shoot" / "a.jpg";
    fs::create_directories(photo.parent_path());
    static const std::string picture = synth::picture_jpeg(3000, 2000, synth::gradient);
    ASSERT_TRUE(pexa_platform::replace_file(photo, picture));
    row.id = "a.jpg";
    row.size = 1;
    row.meta = pexa_core::photo::PhotoMeta{"X", "B1", 1700000000000, false, 6, {}, {}};
    files.source_of = [this](const std::string& id) -> std::optional<fs::path> {
      ++lookups;
      if (id != "a.jpg") return std::nullopt;
      return photo;
    };
    files.same_file = [this](const fs::path&, const PhotoRow&) { return unchanged; };
    files.state_reads = [this](const fs::path&) { return state_reads; };
  }
  void TearDown() override { fs::remove_all(root); }
  std::optional<std::string> make_large_for_test() { return images::make_large(scan_dir, files, row, reader); }
  fs::path large() const { return images::image_path(scan_dir, image_key(row), ImageKind::Large); }

  fs::path root, scan_dir, photo;
  PhotoRow row;
  JobFiles files;
  DiskPhotoReader reader;
  int lookups = 0;
  bool unchanged = true;
  bool state_reads = true;
};

TEST_F(Images, MakeLargeHandsBackItsSource) {
  auto bytes = make_large_for_test();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, *pexa_platform::read_file(photo));
  auto made = images::image_file(large());
  ASSERT_TRUE(made);
  auto img = thumbs::decode_jpeg(*made, 1, 8, thumbs::PixelFormat::Rgb);
  ASSERT_TRUE(img);
  EXPECT_EQ(std::pair(img->full_width, img->full_height), std::pair(1365u, 2048u));  // turned upright
}

TEST_F(Images, MakeLargeGivesNothing) {
  PhotoRow unreadable = row;
  unreadable.meta = pexa_core::err(pexa_core::photo::Unreadable::no_exif());
  EXPECT_FALSE(images::make_large(scan_dir, files, unreadable, reader));
  EXPECT_EQ(lookups, 0);  // no file looked up or read

  PhotoRow elsewhere = row;
  elsewhere.id = "b.jpg";
  EXPECT_FALSE(images::make_large(scan_dir, files, elsewhere, reader));

  unchanged = false;
  EXPECT_FALSE(images::make_large(scan_dir, files, row, reader));
  EXPECT_FALSE(fs::exists(large()));

  // The job's folder was let go while the image was made: nothing of it stays.
  unchanged = true;
  state_reads = false;
  EXPECT_FALSE(images::make_large(scan_dir, files, row, reader));
  EXPECT_FALSE(fs::exists(scan_dir));

  // Without a check of its own, a scan directory with no "scan.json" counts as let go.
  files.state_reads = nullptr;
  fs::create_directories(scan_dir);
  EXPECT_FALSE(images::make_large(scan_dir, files, row, reader));
}

TEST_F(Images, RemoveWhatThereIs) {
  const std::string key = image_key(row);
  ASSERT_TRUE(images::tile_on_request(scan_dir, reader, row, synth::picture_jpeg(160, 128, synth::gradient),
                                      images::image_path(scan_dir, key, ImageKind::Tile)));
  auto tile = images::image_file(images::image_path(scan_dir, key, ImageKind::Tile));
  ASSERT_TRUE(tile);
  EXPECT_FALSE(images::tile_on_request(scan_dir, reader, row, "not a jpeg", images::image_path(scan_dir, key, ImageKind::Tile)));
  images::remove_images(scan_dir, row);
  EXPECT_TRUE(fs::is_empty(scan_dir / "thumbs"));
}

TEST_F(Images, OnlyImagesCountAsMade) {
  const fs::path p = scan_dir / "f.jpg";
  const struct {
    std::string bytes;
    bool image;
  } cases[] = {{"", false}, {"GIF89a", false}, {"\xFF\xD8\xFF", true}, {synth::picture_png(1, 1, 2, synth::gradient), true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(pexa_platform::replace_file(p, c.bytes));
    EXPECT_EQ(images::image_file(p).has_value(), c.image) << c.bytes;
  }
  EXPECT_FALSE(images::image_file(scan_dir / "missing.jpg"));
}

TEST_F(Images, SeenLineOfAPick) {
  const screen::ScreenReading reading{"0042", 5, 53, 1, screen::Rung::Ladder};
  EXPECT_TRUE(images::screen_seen_lines(row, std::nullopt, 9).empty());
  PhotoRow unreadable = row;
  unreadable.meta = pexa_core::err(pexa_core::photo::Unreadable::no_exif());
  EXPECT_TRUE(images::screen_seen_lines(unreadable, reading, 9).empty());
  const auto lines = images::screen_seen_lines(row, reading, 9);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ScreenLine(ScreenLine::Seen{"0042", "B1", 1700000000000, 9}));
}

// Six threads on every operation of the shared reader, over the same files: equal answers.
TEST_F(Images, SharedReaderAcrossThreads) {
  const std::string source = *pexa_platform::read_file(photo);
  const std::string header = synth::picture_jpeg(160, 128, synth::gradient);
  const std::string screen_jpeg = synth::picture_jpeg(400, 400, synth::qr_paint("11714557600250004253", 300, 50, 50));
  fs::create_directories(scan_dir / "thumbs");
  struct Answers {
    std::string large;
    bool tile = false, thumb = false;
    std::optional<screen::ScreenReading> quick;
    bool header = false;
  };
  std::vector<Answers> answers(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] {
      Answers& a = answers[i];
      auto l = reader.large_source(photo, pexa_core::photo::Container::Jpeg);
      if (l) a.large = *l;
      a.thumb = static_cast<bool>(reader.make_thumbnail(source, 1, scan_dir / "thumbs" / "k.jpg", ImageKind::Thumbnail));
      a.tile = static_cast<bool>(reader.tile_from_header(header, 6, scan_dir / "thumbs" / "k.tile.jpg"));
      a.quick = reader.decode_screen(screen_jpeg);
      a.header = static_cast<bool>(reader.header_thumbnail(photo, pexa_core::photo::Container::Jpeg));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a.large, source);
    EXPECT_TRUE(a.thumb);
    EXPECT_TRUE(a.tile);
    EXPECT_EQ(a.quick, answers[0].quick);
    EXPECT_TRUE(a.quick);
    EXPECT_TRUE(a.header);
  }
  EXPECT_TRUE(images::image_file(scan_dir / "thumbs" / "k.jpg"));
}

}  // namespace

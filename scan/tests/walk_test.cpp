#include "scan/walk.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "embed/ifd0.hpp"
#include "core/crypto.hpp"
#include "photo/file_stamp.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"

namespace pexa_scan::walk {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::put;

void set_mtime(const fs::path& p, std::chrono::milliseconds since_1970) {
  const auto sys = std::chrono::sys_time<std::chrono::microseconds>(since_1970 - std::chrono::microseconds(400));
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// A photo writer that ended part-way left its temporaries: the walk removes them (and only them)
// and lists the photos as they are.
TEST(Walk, RemovesTheTemporariesOfAnEndedWriter) {
  TempDir dir;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string tag = "." + std::to_string(ended) + "-4.pexa-writing";
  put(dir / "IMG_1.JPG", "photo");
  put(dir / (".IMG_1.JPG" + tag), "copy with codes");
  put(dir / ("sub/.IMG_2.JPG" + tag), "copy with codes");
  put(dir / "sub/IMG_2.JPG", "photo");
  put(dir / ".other-program", "theirs");
  // Photos a rename cut short left only as their temporary: one holding the written form the
  // ledger recorded, one holding anything else.
  put(dir / (".IMG_3.JPG" + tag), "written form");
  put(dir / (".IMG_4.JPG" + tag), "half a photo");
  const auto written = [&](const fs::path& photo) -> std::optional<pexa_core::Digest> {
    if (photo == dir / "IMG_3.JPG") return pexa_embed::ifd0::sha256_parts({"written form"});
    if (photo == dir / "IMG_4.JPG") return pexa_embed::ifd0::sha256_parts({"written form of 4"});
    return std::nullopt;
  };
  auto walked = walk_folder(dir.path(), [] { return true; }, written);
  ASSERT_TRUE(walked);
  EXPECT_EQ(walked->leftovers.removed, 2u);
  EXPECT_EQ(walked->leftovers.recovered, std::vector<fs::path>{dir / "IMG_3.JPG"});
  EXPECT_EQ(walked->leftovers.missing, std::vector<fs::path>{dir / "IMG_4.JPG"});
  ASSERT_EQ(walked->files.size(), 3u) << "the photo given back is listed";
  EXPECT_EQ(walked->files[1].rel_path, "IMG_3.JPG");
  EXPECT_FALSE(fs::exists(dir / (".IMG_1.JPG" + tag)));
  EXPECT_FALSE(fs::exists(dir / ("sub/.IMG_2.JPG" + tag)));
  EXPECT_FALSE(fs::exists(dir / (".IMG_3.JPG" + tag)));
  EXPECT_EQ(testing::slurp(dir / "IMG_3.JPG"), "written form");
  EXPECT_EQ(testing::slurp(dir / (".IMG_4.JPG" + tag)), "half a photo") << "never the only copy removed";
  EXPECT_TRUE(fs::exists(dir / ".other-program"));
}

TEST(Walk, ListsPhotosByExtensionAndCountsTheRest) {
  TempDir dir;
  for (const char* name : {"IMG_1.JPG", "img_2.jpeg", "shot.Cr3", "a_original.jpg", "B/a.jpg", "a/b.jpg", "p.PNG",
                           "r.nef", "notes.txt", "Thumbs.db", "raw.CRW", ".jpg", ".hidden.jpg", "IMG_1.JPG_original",
                           "_original", ".cache/x.jpg", "other/in.jpg"})
    put(dir / name, name);
  fs::create_directory_symlink(dir / "other", dir / "junction");
  // A link to a photo file is not followed either, nor a link whose name begins with ".".
  fs::create_symlink(dir / "p.PNG", dir / "link.jpg");
  fs::create_directory_symlink(dir / "other", dir / ".linked");
  set_mtime(dir / "IMG_1.JPG", std::chrono::milliseconds(-1000));  // -1.0004 s
  set_mtime(dir / "B/a.jpg", std::chrono::milliseconds(-157'766'400'000));  // 1965

  auto walked = walk_folder(dir.path(), [] { return true; });
  ASSERT_TRUE(walked);
  const Walk& w = walked.value();
  struct Row {
    std::string rel;
    Container container;
  } expected[] = {{"B/a.jpg", Container::Jpeg},  {"IMG_1.JPG", Container::Jpeg},   {"a/b.jpg", Container::Jpeg},
                  {"a_original.jpg", Container::Jpeg}, {"img_2.jpeg", Container::Jpeg}, {"other/in.jpg", Container::Jpeg},
                  {"p.PNG", Container::Png},     {"r.nef", Container::Tiff},      {"shot.Cr3", Container::Cr3}};
  ASSERT_EQ(w.files.size(), std::size(expected));
  for (std::size_t i = 0; i < w.files.size(); ++i) {
    EXPECT_EQ(w.files[i].rel_path, expected[i].rel);
    EXPECT_EQ(w.files[i].container, expected[i].container) << expected[i].rel;
    EXPECT_EQ(w.files[i].size, expected[i].rel.size());
    ASSERT_TRUE(w.files[i].stamp) << expected[i].rel;
  }
  EXPECT_EQ(w.files[0].mtime_ms, -157'766'400'000 - 0);  // truncated toward zero
  EXPECT_EQ(w.files[1].mtime_ms, -1000);
  EXPECT_EQ(w.skipped_backups, 2u);
  // notes.txt, Thumbs.db, raw.CRW, .jpg, .hidden.jpg, the junction and the two links
  EXPECT_EQ(w.skipped_other, 8u);
  EXPECT_EQ(w.unreadable_dirs, 0u);
}

// Each file's size and last-write time are the file's own, to the millisecond, truncated toward
// zero, from before 1970 to the next century.
TEST(Walk, GivesEachFileItsOwnSizeAndTime) {
  struct Row {
    const char* name;
    std::size_t bytes;
    std::int64_t seconds;  // since 1970
    long nanoseconds;
    std::int64_t mtime_ms;
  } rows[] = {
      {"a.jpg", 0, 1'798'761'600, 999'999, 1'798'761'600'000},           // 2027, a hair short of the next millisecond
      {"b.jpg", 1, -1, 999'500'000, 0},                                  // half a millisecond before 1970
      {"c.jpg", 70'000, -157'766'400, 1'000'000, -157'766'399'999},      // 1965, more than one piece of reading
      {"d.jpg", 3, 4'102'444'800, 2'500'000, 4'102'444'800'002},         // 2100
  };
  TempDir dir;
  for (const auto& r : rows) {
    put(dir / r.name, std::string(r.bytes, 'x'));
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(r.seconds), r.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / r.name).c_str(), times, 0), 0) << r.name;
  }
  auto walked = walk_folder(dir.path(), [] { return true; });
  ASSERT_TRUE(walked);
  ASSERT_EQ(walked->files.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const WalkedFile& f = walked->files[i];
    EXPECT_EQ(f.rel_path, rows[i].name);
    EXPECT_EQ(f.size, rows[i].bytes) << rows[i].name;
    EXPECT_EQ(f.mtime_ms, rows[i].mtime_ms) << rows[i].name;
    EXPECT_EQ(f.stamp, pexa_core::photo::FileStamp::content(pexa_core::crypto::sha256(std::string(rows[i].bytes, 'x')))) << rows[i].name;
  }
}

TEST(Walk, StopsAndFailsOnAnUnreadableRoot) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) put(dir / ("d" + std::to_string(i) + "/x.jpg"), "x");
  int asked = 0;
  auto stopped = walk_folder(dir.path(), [&] { return ++asked < 4; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, WalkError::Kind::Stopped);

  auto missing = walk_folder(dir / "none", [] { return true; });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, WalkError::Kind::RootUnreadable);
}

// A folder of many photos is stamped on several threads: each file keeps the digest of its own
// bytes, in listing order, and a stop asked part-way through the digests ends the walk.
TEST(Walk, StampsEveryFileWithItsOwnContent) {
  TempDir dir;
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) put(dir / ("card/" + std::to_string(1000 + i) + ".jpg"), "photo " + std::to_string(i));
  auto walked = walk_folder(dir.path(), [] { return true; });
  ASSERT_TRUE(walked);
  ASSERT_EQ(walked->files.size(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    const WalkedFile& f = walked->files[static_cast<std::size_t>(i)];
    ASSERT_EQ(f.rel_path, "card/" + std::to_string(1000 + i) + ".jpg");
    EXPECT_EQ(f.stamp, pexa_photo::file_stamp::sha256_file(f.path)) << f.rel_path;
    EXPECT_EQ(f.stamp, pexa_core::photo::FileStamp::content(pexa_core::crypto::sha256("photo " + std::to_string(i)))) << f.rel_path;
  }

  // Stopped once the listing is done (one ask a folder and an entry, then one each digest the
  // calling thread takes). A stop at the first ask after the listing always ends the walk; one
  // asked later may come after the other threads took every digest, and then the walk is whole:
  // whichever way, once a stop was answered the walk is stopped.
  for (const int more : {0, 1, 40}) {
    int asked = 0;
    bool said_no = false;
    const int listing = 1 + 1 + 1 + kFiles;  // the root, its entry, the card folder, its entries
    auto stopped = walk_folder(dir.path(), [&] {
      said_no = ++asked > listing + more;
      return !said_no;
    });
    if (more == 0) {
      EXPECT_TRUE(said_no);
    }
    if (said_no) {
      ASSERT_FALSE(stopped) << more;
      EXPECT_EQ(stopped.error().kind, WalkError::Kind::Stopped) << more;
    } else {
      ASSERT_TRUE(stopped) << more;
      EXPECT_EQ(stopped->files.size(), static_cast<std::size_t>(kFiles)) << more;
    }
  }
}

TEST(Walk, ContainerOf) {
  struct Case {
    const char* name;
    std::optional<Container> c;
  } cases[] = {{"a.JPG", Container::Jpeg}, {"a.TiF", Container::Tiff}, {"a.dng", Container::Tiff}, {"a.arw", Container::Tiff},
               {"a.cr2", Container::Tiff}, {"a.cr3", Container::Cr3},  {".jpg", std::nullopt},     {"..", std::nullopt},
               {"a.", std::nullopt},       {"a", std::nullopt},        {"a.crw", std::nullopt},     {"a.jpg.txt", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(container_of(c.name), c.c) << c.name;
}

}  // namespace
}  // namespace pexa_scan::walk

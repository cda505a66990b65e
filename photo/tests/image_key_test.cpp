#include "photo/image_key.hpp"

#include <gtest/gtest.h>


namespace {

using pexa_core::photo::ContentStamp;
using pexa_core::photo::FileStamp;
using pexa_core::photo::UnixStamp;
using pexa_core::photo::WindowsStamp;
using pexa_photo::ImageKind;
using pexa_store::scan::PhotoRow;

PhotoRow row(std::string id, std::uint64_t size, std::int64_t mtime) {
  PhotoRow r;
  r.id = std::move(id);
  r.size = size;
  r.mtime_ms = mtime;
  return r;
}

// Expected keys worked out independently: SHA-256 of the bytes the key is defined over.
TEST(ImageKey, KeysOfRowsAgreeWithTheirDefinition) {
  // The 18-byte case: empty id, no stamp.
  EXPECT_EQ(pexa_photo::image_key(row("", 0, 0)), "60daa3a5f7dbfa200f8c82840ecf5b42");
  // A negative modification time goes in as two's complement.
  EXPECT_EQ(pexa_photo::image_key(row("", 5, -1)), "2577f1344047dfb3ad5ee1e1ef55ba56");

  // A physical id replaces the id.
  PhotoRow phys = row("some-photo-id", 10, 20);
  phys.physical_id = "phys";
  EXPECT_EQ(pexa_photo::image_key(phys), "0ddf8e69bf2ffe81d6bc68118c3d35a2");

  ContentStamp c;
  for (std::size_t i = 0; i < 32; ++i) c.sha256[i] = static_cast<std::uint8_t>(i);
  WindowsStamp w{7, {}, -8, 9, 10};
  for (std::size_t i = 0; i < 16; ++i) w.file_id[i] = static_cast<std::uint8_t>(16 + i);
  const struct {
    FileStamp stamp;
    const char* key;
  } stamped[] = {
      {FileStamp{c}, "4eb5baefb1fc87790f2d720a41a554fa"},
      {FileStamp{UnixStamp{1, 2, -3, 4}}, "8e3ba44182bc230f92cb3dc345875b74"},
      {FileStamp{w}, "e41b4098596d5586fbe0ef08eb98af85"},  // 55 bytes, file id in stored order
  };
  for (const auto& s : stamped) {
    PhotoRow r = row("a", 1, 2);
    EXPECT_NE(pexa_photo::image_key(r), s.key);  // the same row without its stamp differs
    r.stamp = s.stamp;
    EXPECT_EQ(pexa_photo::image_key(r), s.key);
  }
}

TEST(ImageKey, AddressesAndNames) {
  const std::string key(32, 'a');
  EXPECT_EQ(pexa_photo::image_url("pexa-thumb://localhost", 1234, key, ImageKind::Tile),
            "pexa-thumb://localhost/1234/" + key + ".tile.jpg");
  EXPECT_EQ(pexa_photo::image_url("/pexa-thumb", 7, key, ImageKind::Thumbnail), "/pexa-thumb/7/" + key + ".jpg");
  EXPECT_EQ(pexa_photo::image_url("b", 7, key, ImageKind::Large), "b/7/" + key + ".large.jpg");
  EXPECT_TRUE(pexa_photo::is_image_key(pexa_photo::image_key(row("x", 1, 1))));
  for (std::string bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A'), std::string(31, 'a') + "g"}) {
    EXPECT_FALSE(pexa_photo::is_image_key(bad)) << bad;
  }
}

}  // namespace

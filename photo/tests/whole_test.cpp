// A JPEG whose capture facts read but whose picture is damaged is read as a file that could not be
// read, with what is wrong with it, through the reader a scan reads photos with.
#include "photo/whole.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "photo/reader.hpp"
#include "platform/faults.hpp"
#include "photo/tests/files.hpp"
#include "photo/tests/synth.hpp"

namespace pexa_photo::whole {
namespace {

using pexa_core::photo::Container;
using pexa_core::photo::Unreadable;
namespace s = synth;

TEST(DamagedJpeg, IsReadAsAFileThatCouldNotBeRead) {
  const std::string header = std::string("\xFF\xD8") + s::app1_exif(s::tiff(s::camera_tiff({})));
  const std::string whole = s::camera_jpeg({});
  const std::string scan_begun = header + s::frame_and_scan();
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<Unreadable> why;  // none: the facts read
  };
  const Case cases[] = {
      {"a whole picture", whole, std::nullopt},
      {"zeros after the metadata", header + std::string(4000, '\0'), Unreadable::would_not_decode()},
      {"an end of image before any scan", header + "\xFF\xD9", Unreadable::would_not_decode()},
      {"a segment length below 2", header + std::string("\xFF\xDB\x00\x01", 4), Unreadable::would_not_decode()},
      {"cut inside a segment", header + s::segment(0xDB, std::string(64, 'q')).substr(0, 20), Unreadable::cut_short()},
      {"cut inside the scan's data", scan_begun, Unreadable::cut_short()},
      {"cut with zeros where the rest was", scan_begun + std::string(70'000, '\0'), Unreadable::cut_short()},
      {"padding after the end of image", whole + std::string(512, '\0'), std::nullopt},
      {"a longer tail after the end of image", whole + std::string(20'000, '\0'), std::nullopt},
      {"scan data of its own size past the last few KiB", scan_begun + std::string(6'000, 'x') + "\xFF\xD9" +
                                                             std::string(5'000, 'y'), std::nullopt},
      {"a fill byte and a restart marker", header + "\xFF" + s::frame_and_scan() + "\xFF\xD0\x01\xFF\xD9", std::nullopt},
  };
  synth::Files f;
  const DiskPhotoReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto meta = reader.read_meta(f.put(c.bytes), Container::Jpeg);
    if (c.why) {
      ASSERT_FALSE(meta.ok());
      EXPECT_EQ(meta.error(), *c.why);
    } else {
      EXPECT_TRUE(meta.ok());
    }
  }
}

// The capture facts and the check of the picture read the one open file: on a card each open is a
// round trip of its own.
TEST(DamagedJpeg, TheFactsAndThePictureAreReadThroughOneOpen) {
  namespace faults = pexa_platform::faults;
  synth::Files f;
  const DiskPhotoReader reader;
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
  };
  const std::string header = std::string("\xFF\xD8") + s::app1_exif(s::tiff(s::camera_tiff({})));
  const Case cases[] = {{"a whole picture", s::camera_jpeg({}), true},
                        {"a damaged picture", header + std::string(4000, '\0'), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = f.put(c.bytes);
    faults::arm({});
    const auto meta = reader.read_meta(path, Container::Jpeg);
    const auto calls = faults::disarm();
    EXPECT_EQ(meta.ok(), c.read);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& r) { return r.call == faults::Call::Open; }), 1);
  }
}

TEST(DamagedJpeg, AFileThatIsNoJpegKeepsItsOwnReason) {
  synth::Files f;
  const DiskPhotoReader reader;
  const auto meta = reader.read_meta(f.put("random bytes, not a photo at all"), Container::Jpeg);
  ASSERT_FALSE(meta.ok());
  EXPECT_EQ(meta.error().why, Unreadable::Why::Container);
}

TEST(DamagedJpeg, TheNewReasonsKeepTheirJsonForms) {
  for (const auto& u : {Unreadable::would_not_decode(), Unreadable::cut_short()}) {
    const auto text = pexa_core::json::compact(pexa_core::photo::to_json(u));
    auto back = pexa_core::json::parse(text);
    ASSERT_TRUE(back.ok());
    auto read = pexa_core::photo::unreadable_from(*back);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(*read, u);
  }
  EXPECT_EQ(pexa_core::json::compact(pexa_core::photo::to_json(Unreadable::cut_short())), "{\"why\":\"cut-short\"}");
}

}  // namespace
}  // namespace pexa_photo::whole

#include "core/photo.hpp"

#include <gtest/gtest.h>

namespace pexa_core::photo {
namespace {

Result<Unreadable, std::string> read_unreadable(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return err(std::string("parse"));
  auto u = unreadable_from(*v);
  if (!u) return err(u.error().message);
  return std::move(u).value();
}

TEST(PhotoJson, UnreadableRoundTripsAndRefusesWhatItDoesNotKnow) {
  for (const Unreadable& u : {Unreadable::no_exif(), Unreadable::no_date_time_original(), Unreadable::undecodable_stamp(),
                              Unreadable::container("Not a JPEG file"), Unreadable::io("a \"quoted\" text")}) {
    auto back = read_unreadable(json::compact(to_json(u)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, u);
  }
  EXPECT_EQ(json::compact(to_json(Unreadable::container("Unknown image format"))),
            R"({"why":"container","detail":"Unknown image format"})");
  EXPECT_EQ(json::compact(to_json(Unreadable::no_exif())), R"({"why":"no-exif"})");
  EXPECT_EQ(*read_unreadable(R"({"detail":"Unknown image format","why":"container"})"),
            Unreadable::container("Unknown image format"));

  auto missing = read_unreadable(R"({"why":"container"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `detail`"), std::string::npos) << missing.error();
  auto unknown = read_unreadable(R"({"why":"stripped"})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("unknown variant `stripped`"), std::string::npos) << unknown.error();
  EXPECT_NE(unknown.error().find("`no-exif`"), std::string::npos) << unknown.error();
}

TEST(PhotoJson, PhotoMetaWritesEveryMemberInOrder) {
  PhotoMeta m{"unknown camera", "unknown camera (no serial)", 1714557600250, true, 1, std::nullopt, std::nullopt};
  const std::string text = json::compact(to_json(m));
  const std::string want = R"j({"model":"unknown camera","body":"unknown camera (no serial)","shot_at_ms":1714557600250,)j"
                           R"j("subsecond":true,"orientation":1,"width":null,"height":null})j";
  EXPECT_EQ(text, want);
  auto back = photo_meta_from(*json::parse(text));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, m);
  m.width = 6000;
  m.height = 4000;
  EXPECT_EQ(*photo_meta_from(*json::parse(json::compact(to_json(m)))), m);
  // The writer always writes both sizes; a reader takes one left out as none.
  auto no_height = photo_meta_from(*json::parse(R"({"model":"a","body":"b","shot_at_ms":1,"subsecond":false,"orientation":1,"width":7})"));
  ASSERT_TRUE(no_height.ok());
  EXPECT_EQ(no_height->width, 7u);
  EXPECT_EQ(no_height->height, std::nullopt);
}

TEST(PhotoJson, ContainerNames) {
  for (Container c : {Container::Jpeg, Container::Png, Container::Tiff, Container::Cr3}) {
    auto back = container_from(json::Value::of_string(std::string(container_name(c))));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c);
  }
  EXPECT_FALSE(container_from(json::Value::of_string("heif")).ok());
}

}  // namespace
}  // namespace pexa_core::photo

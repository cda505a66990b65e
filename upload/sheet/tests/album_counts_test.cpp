#include <gtest/gtest.h>

#include "upload/sheet/album_counts.hpp"

namespace {

using namespace pexa_upload::engine;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;

TEST(AlbumCounts, OneAlbumPerNameInAnyCase) {
  pexa_provider::ConfirmedUpload plan;
  plan.one_album = "Job 7";
  plan.frames = {
      PlannedFrame{"b.jpg", {5}, "Class A", 2, {}, FrameKind::Person},
      PlannedFrame{"a.jpg", {5, 3}, "CLASS a", 1, {}, FrameKind::Person},
      PlannedFrame{"g2.jpg", {}, "class A", 9, {}, FrameKind::Group},
      PlannedFrame{"g1.jpg", {}, "Class A", 9, {}, FrameKind::Group},
      PlannedFrame{"c.jpg", {7}, std::nullopt, 0, {}, FrameKind::Person},
  };
  const auto got = album_counts(plan);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "Class A");
  EXPECT_EQ(got[0].frames, (std::vector<std::pair<std::string, bool>>{
                               {"b.jpg", true}, {"a.jpg", false}, {"g2.jpg", false}, {"g1.jpg", false}}));
  EXPECT_EQ(got[0].people, (std::map<std::int64_t, std::vector<std::string>>{{3, {"a.jpg"}}, {5, {"a.jpg", "b.jpg"}}}));
  EXPECT_EQ(got[0].group_frames, (std::vector<std::string>{"g1.jpg", "g2.jpg"}));
  EXPECT_EQ(got[1].name, "Job 7");
  EXPECT_TRUE(album_counts(pexa_provider::ConfirmedUpload{}).empty());
}

TEST(AlbumCounts, TheAlbumsThatRefuseAScheme) {
  const std::vector<AlbumStanding> standings{
      {true, 10, 3, "staff", true, true},    // exists: the platform's spelling
      {true, 11, 0, "Pupils", false, true},  // not for everyone
      {true, 12, 0, "All", true, false},     // no person's photo
      {true, 13, 0, "Unnamed", true, true},  // the platform's name unknown
  };
  EXPECT_EQ(plan_row(standings, {{10, "Staff"}, {12, "All"}}), (std::vector<std::string>{"Staff", "Unnamed"}));
  EXPECT_TRUE(plan_row({}, {}).empty());
}

}  // namespace

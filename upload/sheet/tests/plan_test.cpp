#include <gtest/gtest.h>

#include "upload/sheet/plan.hpp"
#include "photo/image_key.hpp"

namespace {

using namespace pexa_upload;
using pexa_upload::sheet::NotReady;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;
using W = NotReady::Why;

TEST(UploadPlan, PasswordsAreNamedByTheirSubjectOrThemselves) {
  const std::vector<pexa_provider::PasswordEntry> rows{{5, 50, true}, {6, 60, true}, {std::nullopt, 70, true}};
  const auto got = album_rows(rows, {{5, "Ada Lovelace"}});
  const pexa_upload::engine::PasswordNames want{
      {50, {"5", "Ada Lovelace"}}, {60, {"6", "6"}}, {70, {"70", "70"}}};
  EXPECT_EQ(got, want);
  // Of two rows of one password the later stays.
  const auto twice = album_rows({{3, 7, true}, {std::nullopt, 5, true}, {4, 7, true}}, {{3, "Ada"}, {4, "Bea"}});
  EXPECT_EQ(twice, (pexa_upload::engine::PasswordNames{{5, {"5", "5"}}, {7, {"4", "Bea"}}}));
}

TEST(UploadPlan, TilesForTheFramesTheScanHolds) {
  pexa_provider::ConfirmedUpload one, groups;
  one.frames = {PlannedFrame{"b.jpg", {1}, std::nullopt, 1, {}, FrameKind::Person},
                PlannedFrame{"a.jpg", {1}, std::nullopt, 2, {}, FrameKind::Person},
                PlannedFrame{"gone.jpg", {1}, std::nullopt, 3, {}, FrameKind::Person}};
  groups = one;
  groups.frames[0].album = "4A";
  pexa_store::scan::PhotoRow a, b;
  a.id = "a.jpg";
  a.size = 10;
  b.id = "b.jpg";
  b.size = 20;
  const auto tiles = index_frames(7, {one, groups}, {{"a.jpg", a}, {"b.jpg", b}}, "http://pexa-thumb.localhost");
  ASSERT_EQ(tiles.size(), 2u);  // once each; a frame the scan lacks has none
  EXPECT_EQ(tiles.begin()->first, "a.jpg");
  EXPECT_EQ(tiles.at("a.jpg"), "http://pexa-thumb.localhost/7/" + pexa_photo::image_key(a) + ".tile.jpg");
  EXPECT_TRUE(pexa_photo::is_image_key(pexa_photo::image_key(b)));
}

TEST(UploadPlan, RefusalsReadTheSameFromTheSurveyAndThePress) {
  const std::map<std::int64_t, std::string> names{{1, "Ada"}, {2, "Bea"}};
  const auto held = [](std::set<std::string> frames, std::set<std::int64_t> without, std::set<std::int64_t> several,
                       std::set<std::int64_t> absent) {
    pexa_provider::Held h;
    h.unscanned = std::move(frames);
    h.gate = pexa_provider::GateReasons{std::move(without), std::move(several), std::move(absent)};
    return pexa_provider::ConfirmRefusal{h};
  };
  auto without = NotReady::of(W::WithoutAPassword);
  without.without = {"Ada", "9"};
  auto several = NotReady::of(W::WithoutAPassword);
  several.several = {"Bea"};
  auto absent = NotReady::of(W::NotOnTheNames);
  absent.names = {"Bea"};
  auto unscanned = NotReady::of(W::Unscanned);
  unscanned.frames = {"a.jpg", "b.jpg"};
  const std::vector<std::pair<pexa_provider::ConfirmRefusal, NotReady>> cases{
      {held({"a.jpg"}, {9, 1}, {}, {2}), without},
      {held({}, {}, {2}, {2}), several},
      {held({"a.jpg"}, {}, {}, {2}), absent},
      {held({"b.jpg", "a.jpg"}, {}, {}, {}), unscanned},
      {pexa_provider::ConfirmRefusal{pexa_provider::Held{}}, NotReady::of(W::Unscanned)},
      {pexa_provider::ConfirmRefusal{pexa_provider::OtherJob{7, 8}}, NotReady::of(W::Fault)},
      {pexa_provider::ConfirmRefusal{pexa_provider::BlankName{}}, NotReady::of(W::Fault)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(not_ready_for(plan_refusal_of(cases[i].first, names)), cases[i].second) << i;
}

}  // namespace

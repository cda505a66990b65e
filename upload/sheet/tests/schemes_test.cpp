#include <gtest/gtest.h>

#include "upload/sheet/schemes.hpp"
#include "upload/press/survey_run.hpp"

namespace {

using namespace pexa_upload;
namespace ps = pexa_upload::engine::photo_state;
using pexa_provider::ConfirmedUpload;
using pexa_provider::FrameKind;
using pexa_provider::PlannedFrame;
using pexa_upload::sheet::PhotoShown;

// A job of three people and a group photo in two classes, under the one album and by group.
SurveyRead two_schemes() {
  SurveyRead r;
  ConfirmedUpload one;
  one.job = 7;
  one.one_album = "Job 7";
  one.frames = {PlannedFrame{"a.jpg", {11}, std::nullopt, 1, {}, FrameKind::Person},
                PlannedFrame{"b.jpg", {12, 11}, std::nullopt, 2, {}, FrameKind::Person},
                PlannedFrame{"c.jpg", {13}, std::nullopt, 3, {}, FrameKind::Person},
                PlannedFrame{"g.jpg", {}, std::nullopt, 4, {}, FrameKind::Group}};
  ConfirmedUpload by_group = one;
  by_group.scheme = {"Group"};
  by_group.frames[0].album = by_group.frames[1].album = by_group.frames[3].album = "4A";
  by_group.frames[2].album = "4b";
  r.plans = {one, by_group};
  r.names = {{11, {"s1", "Ada Lovelace"}}, {12, {"s2", "Bea Brown"}}};
  r.tiles = {{"b.jpg", "tb"}, {"a.jpg", "ta"}};
  SchemeStanding s1;
  s1.albums = {{false, std::nullopt, 0, "Job 7", false, true}};
  s1.states = {{"a.jpg", ps::New{100}}, {"b.jpg", ps::Here{}}, {"c.jpg", ps::Updated{50}}};
  s1.bytes = 150;
  s1.changes = 4;
  SchemeStanding s2;
  s2.fields = {"Group"};
  s2.albums = {{true, 21, 2, "4b", true, true}, {true, 20, 3, "4A", false, true}};
  s2.states = {{"a.jpg", ps::ElsewhereLeft{21}}, {"b.jpg", ps::ElsewhereUpdated{21, 70}},
               {"c.jpg", ps::ElsewhereDeleted{99}}, {"g.jpg", ps::Here{}}};
  s2.followed = {{"a.jpg", 21}, {"g.jpg", 21}};
  s2.digests = {{"a.jpg", "d1"}};
  s2.bytes = 70;
  s2.changes = 2;
  r.standings = {s1, s2};
  r.storage = {1000, 880, 120, false};
  r.album_names = {{20, "4A"}, {21, "4B"}};
  return r;
}

// The survey makes each scheme's parts while it reads the platform and the files: printed from
// them, the sheet is the one its plans print; parts that are not one for every plan are not taken
// for the schemes they do not belong to.
TEST(UploadSchemes, PartsMadeBeforehandPrintTheSheetThePlansPrint) {
  const auto plain = print_schemes(two_schemes(), std::nullopt);
  struct Row {
    const char* what;
    std::vector<std::size_t> made_for;  // the plans the parts were made from, in order
  };
  const Row rows[] = {
      {"one for every plan", {0, 1}},
      {"for the second plan only", {1}},
      {"none", {}},
  };
  for (const auto& row : rows) {
    SurveyRead read = two_schemes();
    for (std::size_t plan : row.made_for) read.parts.push_back(scheme_parts(read.plans[plan], read.names));
    EXPECT_EQ(print_schemes(read, std::nullopt), plain) << row.what;
  }
}

TEST(UploadSchemes, CountsEachSchemesAlbumsPeopleAndStates) {
  const auto shown = print_schemes(two_schemes(), std::nullopt);
  EXPECT_EQ(shown.photos, 4u);
  EXPECT_EQ(shown.names, 3u);
  ASSERT_EQ(shown.schemes.size(), 2u);
  const auto& one = shown.schemes[0];
  EXPECT_TRUE(one.fields.empty());
  EXPECT_EQ(one.to_upload, 1u);
  EXPECT_EQ(one.to_update, 1u);
  EXPECT_EQ(one.already, 1u);
  EXPECT_FALSE(one.fits);  // 150 bytes, 120 free
  ASSERT_EQ(one.albums.size(), 1u);
  EXPECT_EQ(one.albums[0].fresh, 2u);  // a.jpg, and g.jpg without a state
  EXPECT_EQ(one.albums[0].individual, 2u);
  ASSERT_TRUE(one.albums[0].group_photos);
  EXPECT_EQ(one.albums[0].group_photos->frames[0].state, PhotoShown::New);
  // A password the names lack is shown by its number.
  ASSERT_EQ(one.albums[0].people.size(), 3u);
  EXPECT_EQ(one.albums[0].people[2].key, "13");
  EXPECT_EQ(one.albums[0].people[2].name, "13");

  const auto& groups = shown.schemes[1];
  EXPECT_EQ(groups.fields, (std::vector<std::string>{"Group"}));
  EXPECT_TRUE(groups.fits);
  EXPECT_EQ(groups.to_update, 1u);
  EXPECT_EQ(groups.to_delete, 1u);
  EXPECT_EQ(groups.already, 2u);
  // In name order, lower-cased; the album for everyone by the platform's spelling.
  ASSERT_EQ(groups.albums.size(), 2u);
  EXPECT_EQ(groups.albums[0].name, "4A");
  EXPECT_EQ(groups.albums[1].name, "4b");
  EXPECT_EQ(groups.into_everyone, (std::vector<std::string>{"4B"}));
  const auto& a4 = groups.albums[0];
  EXPECT_TRUE(a4.existing);
  // a.jpg elsewhere and followed counts twice, b.jpg once, g.jpg followed once.
  EXPECT_EQ(a4.elsewhere, 4u);
  EXPECT_EQ(a4.updated, 1u);
  EXPECT_EQ(a4.here, 1u);
  EXPECT_EQ(a4.individual, 0u);  // a.jpg sits elsewhere; b.jpg has two people
  EXPECT_EQ(a4.people[0].elsewhere, std::optional<std::string>("4B"));
  EXPECT_EQ(a4.people[0].frames[1].state, PhotoShown::UpdatedElsewhere);
  ASSERT_TRUE(a4.group_photos);
  EXPECT_EQ(a4.group_photos->elsewhere, std::optional<std::string>("4B"));  // from followed
  // Deleted elsewhere in an album the platform's names lack gives no name.
  EXPECT_EQ(groups.albums[1].people[0].elsewhere, std::nullopt);
  EXPECT_EQ(groups.albums[1].people[0].frames[0].state, PhotoShown::Elsewhere);

  EXPECT_EQ(shown.uploaded_under, std::optional<std::uint32_t>(1));  // the fewest changes below 4
  EXPECT_EQ(shown.opens_on, 1u);
  ASSERT_EQ(shown.tiles.size(), 2u);
  EXPECT_EQ(shown.tiles[0].frame, "a.jpg");
  EXPECT_EQ(shown.ahead, std::nullopt);
  EXPECT_EQ(print_schemes(two_schemes(), QueueAhead{2, 9'000'000'000}).ahead,
            (std::optional<sheet::AheadShown>{sheet::AheadShown{2, 9'000'000'000}}));
}

TEST(UploadSchemes, APhotoTheLedgerHoldsForAFrameNoLongerDeliveredIsAChange) {
  // The plan delivers a.jpg (new) and b.jpg (here): one change before the ledger is looked at.
  engine::ConfirmedPlan plan;
  plan.upload.job = 7;
  plan.upload.one_album = "Job 7";
  plan.upload.frames = {PlannedFrame{"a.jpg", {11}, std::nullopt, 1, {}, FrameKind::Person},
                        PlannedFrame{"b.jpg", {12}, std::nullopt, 2, {}, FrameKind::Person}};
  const auto copy = [](std::string photo) {
    return pexa_store::upload_ledger::FrameCopy{std::move(photo), "x.jpg", "sha", 20, {1, 1}, {2, 2}, {}, false};
  };
  struct Row {
    const char* what;
    std::map<std::string, std::optional<pexa_store::upload_ledger::FrameCopy>> recorded;  // frame -> its photo
    std::vector<std::string> open_fixes;  // frames whose recorded photo has a fix open
    std::uint64_t changes;
  };
  const Row rows[] = {
      {"an empty ledger", {}, {}, 1},
      {"photos of delivered frames", {{"a.jpg", copy("p1")}, {"b.jpg", copy("p2")}}, {}, 1},
      {"a photo of a frame no longer delivered", {{"b.jpg", copy("p2")}, {"z.jpg", copy("p9")}}, {}, 2},
      {"two of them, beside a delivered one", {{"y.jpg", copy("p8")}, {"a.jpg", copy("p1")}, {"z.jpg", copy("p9")}}, {}, 3},
      {"a frame no longer delivered with no photo", {{"z.jpg", std::nullopt}}, {}, 1},
      {"a photo whose fix is open", {{"z.jpg", copy("p9")}}, {"z.jpg"}, 1},
  };
  for (const auto& row : rows) {
    pexa_store::upload_ledger::Record ledger;
    for (const auto& [frame, photo] : row.recorded) ledger.frame_states[frame].copy = photo;
    for (const auto& frame : row.open_fixes) {
      pexa_store::upload_ledger::FixEntry fix;
      fix.frame = frame;
      fix.photo = ledger.frame_states[frame].copy->photo;
      ledger.open_fixes.push_back(fix);
    }
    engine::Comparison comparison;
    comparison.albums = {{true, 20, 1, "Job 7", false, true}};
    comparison.frames = {{"a.jpg", ps::New{10}}, {"b.jpg", ps::Here{}}};
    EXPECT_EQ(board::scheme_standing(plan, ledger, comparison, {}).changes, row.changes) << row.what;
  }
}

TEST(UploadSchemes, AGroupPhotoGoesAfterItsPeopleIntoAnotherAlbum) {
  // Class 4A is not on the platform: its people sit two in the album "Old" and one in "Other",
  // and its new group photo is sent after them into "Old", where most of them are (not after its
  // earlier group photo, in "Other"). Class 4B is, and takes its new group photo itself.
  engine::ConfirmedPlan plan;
  plan.upload.job = 7;
  plan.upload.one_album = "Job 7";
  plan.upload.frames = {PlannedFrame{"a.jpg", {11}, "4A", 1, {}, FrameKind::Person},
                        PlannedFrame{"b.jpg", {12}, "4A", 1, {}, FrameKind::Person},
                        PlannedFrame{"c.jpg", {13}, "4A", 1, {}, FrameKind::Person},
                        PlannedFrame{"g1.jpg", {}, "4A", 2, {}, FrameKind::Group},
                        PlannedFrame{"g2.jpg", {}, "4A", 3, {}, FrameKind::Group},
                        PlannedFrame{"h1.jpg", {}, "4B", 1, {}, FrameKind::Group},
                        PlannedFrame{"h2.jpg", {}, "4B", 2, {}, FrameKind::Group}};
  engine::Comparison comparison;
  comparison.albums = {{false, std::nullopt, 0, "4A", false, true}, {true, 21, 0, "4B", false, false}};
  comparison.frames = {{"a.jpg", ps::ElsewhereLeft{30}}, {"b.jpg", ps::ElsewhereLeft{30}}, {"c.jpg", ps::ElsewhereLeft{40}},
                       {"g1.jpg", ps::New{10}}, {"g2.jpg", ps::ElsewhereLeft{40}},
                       {"h1.jpg", ps::ElsewhereUpdated{30, 5}}, {"h2.jpg", ps::New{10}}};
  SurveyRead read;
  read.plans = {pexa_provider::upload::confirmed_section(plan.upload)};
  read.standings = {board::scheme_standing(plan, {}, comparison, {})};
  read.album_names = {{21, "4B"}, {30, "Old"}, {40, "Other"}};
  read.storage = {1000, 0, 1000, false};
  EXPECT_EQ(read.standings[0].followed, (std::map<std::string, std::int64_t>{{"g1.jpg", 30}}));

  const auto shown = print_schemes(read, std::nullopt);
  ASSERT_EQ(shown.schemes[0].albums.size(), 2u);
  const auto& a = shown.schemes[0].albums[0];
  EXPECT_EQ(a.name, "4A");
  EXPECT_EQ(a.photos, 5u);
  EXPECT_EQ(a.fresh, 1u);
  EXPECT_EQ(a.elsewhere, 5u) << "all of its photos end up in another album";
  ASSERT_TRUE(a.group_photos);
  EXPECT_EQ(a.group_photos->elsewhere, "Old");
  const auto& b = shown.schemes[0].albums[1];
  EXPECT_EQ(b.name, "4B");
  EXPECT_EQ(b.elsewhere, 1u);
}

// A group photo elsewhere in an album the platform's names lack gives the group no name; a later
// one does.
TEST(UploadSchemes, AGroupsElsewhereNameComesFromTheFirstNamedAlbum) {
  auto r = two_schemes();
  r.plans[1].frames.push_back(PlannedFrame{"h.jpg", {}, "4A", 5, {}, FrameKind::Group});
  r.standings[1].states["g.jpg"] = ps::ElsewhereLeft{99};
  r.standings[1].states["h.jpg"] = ps::ElsewhereLeft{20};
  r.standings[1].followed.erase("g.jpg");
  const auto shown = print_schemes(r, std::nullopt);
  const auto& a4 = shown.schemes[1].albums[0];
  ASSERT_EQ(a4.name, "4A");
  ASSERT_TRUE(a4.group_photos);
  EXPECT_EQ(a4.group_photos->elsewhere, std::optional<std::string>("4A"));
  r.standings[1].states.erase("h.jpg");
  EXPECT_EQ(print_schemes(r, std::nullopt).schemes[1].albums[0].group_photos->elsewhere, std::nullopt);
}

TEST(UploadSchemes, WhereTheSheetOpens) {
  struct Case {
    std::vector<std::uint64_t> changes;
    std::vector<std::string> preferred;
    std::optional<std::uint32_t> under;
    std::uint32_t opens;
  };
  const std::vector<Case> cases{
      {{2, 2}, {}, 0, 0},              // a tie goes to the earlier
      {{4, 4}, {}, std::nullopt, 0},   // nothing below the photos: the one album
      {{4, 4}, {"Group"}, std::nullopt, 1},
      {{4, 4}, {"Teacher"}, std::nullopt, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = two_schemes();
    r.standings[0].changes = cases[i].changes[0];
    r.standings[1].changes = cases[i].changes[1];
    r.preferred = cases[i].preferred;
    const auto shown = print_schemes(r, std::nullopt);
    EXPECT_EQ(shown.uploaded_under, cases[i].under) << i;
    EXPECT_EQ(shown.opens_on, cases[i].opens) << i;
  }
  // Of two schemes whose fields all stand among the preferred, the one with more fields.
  auto r = two_schemes();
  r.standings[0].changes = r.standings[1].changes = 4;
  r.plans.push_back(r.plans[1]);
  r.plans[2].scheme = {"Group", "Teacher"};
  r.plans.push_back(r.plans[1]);
  r.standings.push_back(r.standings[1]);
  r.standings.push_back(r.standings[1]);
  r.preferred = {"Teacher", "Group"};
  EXPECT_EQ(print_schemes(r, std::nullopt).opens_on, 2u);
  r.preferred = {"Group"};
  EXPECT_EQ(print_schemes(r, std::nullopt).opens_on, 3u);  // a tie: the later
}

TEST(UploadSchemes, PrintsFollowWhatTheSheetShows) {
  const auto base = print_schemes(two_schemes(), std::nullopt);
  auto selling = two_schemes();
  selling.selling = true;
  auto room = two_schemes();
  room.storage.free_bytes = 150;  // exactly enough fits
  auto unlimited = two_schemes();
  unlimited.storage = {0, 0, 0, true};
  auto moved = two_schemes();
  moved.standings[1].digests["a.jpg"] = "d2";
  const auto s = print_schemes(selling, std::nullopt);
  EXPECT_NE(s.schemes[0].print, base.schemes[0].print);
  EXPECT_NE(s.schemes[1].print, base.schemes[1].print);
  EXPECT_TRUE(print_schemes(room, std::nullopt).schemes[0].fits);
  EXPECT_NE(print_schemes(room, std::nullopt).schemes[0].print, base.schemes[0].print);
  EXPECT_TRUE(print_schemes(unlimited, std::nullopt).schemes[0].fits);
  const auto m = print_schemes(moved, std::nullopt);
  EXPECT_EQ(m.schemes[0].print, base.schemes[0].print);
  EXPECT_NE(m.schemes[1].print, base.schemes[1].print);
  EXPECT_EQ(print_schemes(two_schemes(), std::nullopt), base);
}

TEST(UploadSchemes, AJobWithNothingToSendStillListsEveryScheme) {
  auto r = two_schemes();
  for (auto& p : r.plans) p.frames.clear();
  for (auto& s : r.standings) s.states.clear(), s.changes = 0;
  const auto shown = print_schemes(r, std::nullopt);
  EXPECT_EQ(shown.photos, 0u);
  EXPECT_EQ(shown.names, 0u);
  EXPECT_EQ(shown.schemes.size(), 2u);
  EXPECT_EQ(shown.uploaded_under, std::nullopt);
  EXPECT_EQ(shown.schemes[1].albums[0].photos, 0u);
}

}  // namespace

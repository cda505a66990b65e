#include <gtest/gtest.h>

#include <map>

#include "upload/sheet/sheet.hpp"

namespace {

using namespace pexa_upload::sheet;
namespace engine = pexa_upload::engine;
using W = NotReady::Why;

std::string text(const json::Ordered& j) { return json::compact(j); }

TEST(UploadSheet, OutcomesAndReasonsOnTheWire) {
  auto without = NotReady::of(W::WithoutAPassword);
  without.without = {"Ada Lovelace"};
  auto slot = NotReady::of(W::SlotHeld);
  slot.by = pexa_scan::SlotHolder::Other;
  auto unread = NotReady::of(W::Unread);
  unread.refusal = pexa_commit::CommitRefusal::of(pexa_commit::CommitRefusal::Kind::NotScanned);
  const std::vector<std::pair<std::string, std::string>> cases{
      {text(to_json(UploadPressed{Queued{1}})), R"({"outcome":"queued","detail":{"press":1}})"},
      {text(to_json(UploadPressed{NotReady::of(W::Changed)})), R"({"outcome":"refused","detail":{"why":"changed"}})"},
      {text(to_json(Surveying{Stopped{}})), R"({"outcome":"stopped"})"},
      {text(to_json(Surveying{slot})), R"({"outcome":"not-ready","detail":{"why":"slot-held","by":"other"}})"},
      {text(to_json(unread)), R"({"why":"unread","refusal":{"refusal":"not-scanned"}})"},
      {text(to_json(without)), R"({"why":"without-a-password","without":["Ada Lovelace"],"several":[]})"},
      {text(to_json(NotReady::of(W::Unscanned))), R"({"why":"unscanned","frames":[]})"},
      {text(to_json(SurveyProgress{3, 10})), R"({"done":3,"of":10})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(UploadSheet, ReasonsForEngineStops) {
  using engine::Halt;
  using engine::JobStop;
  using engine::Pause;
  using engine::QueueStop;
  auto everyone = NotReady::of(W::AlbumForEveryone);
  everyone.albums = {"Staff", "All"};
  const std::vector<std::pair<Halt, NotReady>> cases{
      {Halt(Pause(Pause::SignedOut{})), NotReady::of(W::SignedOut)},
      {Halt(Pause(Pause::Renewing{})), NotReady::of(W::Waiting)},
      {Halt(Pause(Pause::Installing{})), NotReady::of(W::Installing)},
      {Halt(Pause(Pause::AskedToWait{30})), NotReady::of(W::Waiting)},
      {Halt(Pause(Pause::NotListed{})), NotReady::of(W::Fault)},
      {Halt(QueueStop(QueueStop::LoginRefused{})), NotReady::of(W::LoginRefused)},
      {Halt(QueueStop(QueueStop::Unreachable{})), NotReady::of(W::Unreachable)},
      {Halt(QueueStop(QueueStop::NotKept{"disk full"})), NotReady::of(W::NotKept)},
      {Halt(JobStop(JobStop::AlbumWillNotList{101})), NotReady::of(W::TryLater)},
      {Halt(JobStop(JobStop::JobNotFound{})), NotReady::of(W::DownloadAgain)},
      {Halt(JobStop(JobStop::IntoAlbumForEveryone{{"Staff", "All"}})), everyone},
      {Halt(JobStop(JobStop::Discarded{})), NotReady::of(W::Fault)},
      {Halt(Halt::StopAsked{}), NotReady::of(W::Fault)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(not_ready_for(cases[i].first), cases[i].second) << i;
}

TEST(UploadSheet, TheSheetWritesEveryFieldAbsentOnesAsNull) {
  SurveyShown s;
  s.photos = 2;
  s.names = 1;
  SchemeShown one;
  one.to_send = 5'000'000'000;  // beyond 32 bits
  one.fits = true;
  one.print = "p";
  AlbumShown album;
  album.name = "Job 7";
  album.photos = 2;
  album.people = {PersonShown{"s1", "Ada Lovelace", {{"a.jpg", PhotoShown::UpdatedElsewhere}}, 0, 1, std::nullopt}};
  one.albums = {album};
  s.schemes = {one};
  s.storage = RoomShown{1, 10, 9, false};
  s.tiles = {TileShown{"a.jpg", "http://pexa-thumb.localhost/7/ab.tile.jpg"}};
  EXPECT_EQ(text(to_json(Surveying{s})),
            R"({"outcome":"surveyed","detail":{"photos":2,"names":1,"schemes":[{"fields":[],"albums":[{"name":"Job 7",)"
            R"("existing":false,"forEveryone":false,"photos":2,"individual":0,"new":0,"updated":0,"here":0,"elsewhere":0,)"
            R"("people":[{"key":"s1","name":"Ada Lovelace","frames":[{"frame":"a.jpg","state":"updated-elsewhere"}],)"
            R"("new":0,"updated":1,"elsewhere":null}],"groupPhotos":null}],"toSend":5000000000,"toUpload":0,"toUpdate":0,)"
            R"("toDelete":0,"intoEveryone":[],"already":0,"fits":true,"changes":0,"print":"p"}],"opensOn":0,)"
            R"("uploadedUnder":null,"raws":[],"storage":{"used":1,"allowed":10,"free":9,"unlimited":false},)"
            R"("tiles":[{"frame":"a.jpg","tile":"http://pexa-thumb.localhost/7/ab.tile.jpg"}],"selling":false,)"
            R"("ahead":null}})");

  // Present, the group photos and the jobs ahead are objects in their own order.
  album.group_photos = GroupPhotosShown{{{"g.jpg", PhotoShown::Here}, {"h.jpg", PhotoShown::New}}, 1, 0, "Class 4"};
  s.schemes[0].albums = {album};
  s.ahead = AheadShown{2, 6'000'000'000};
  const std::string all = text(to_json(s));
  EXPECT_NE(all.find(R"("groupPhotos":{"frames":[{"frame":"g.jpg","state":"here"},{"frame":"h.jpg","state":"new"}],"new":1,"updated":0,"elsewhere":"Class 4"}})"),
            std::string::npos) << all;
  EXPECT_NE(all.find(R"("ahead":{"jobs":2,"bytes":6000000000}})"), std::string::npos) << all;
}

// The sheet's text written straight is the tree's compact text, byte for byte: every arm, every
// field present and absent, texts that need escapes, a second scheme.
TEST(UploadSheet, TheTextWrittenStraightIsTheTreesText) {
  SurveyShown bare;
  bare.schemes = {SchemeShown{}};
  SurveyShown full;
  full.photos = 3;
  full.names = 2;
  AlbumShown album;
  album.name = "Zo\xC3\xAB \"Q\" \\ \n\t\x01";
  album.existing = true;
  album.for_everyone = true;
  album.photos = 3;
  album.individual = 2;
  album.fresh = 1;
  album.updated = 1;
  album.here = 1;
  album.elsewhere = 4;
  album.people = {PersonShown{"s1", "Ada \"A\" Lovelace", {{"a/1.jpg", PhotoShown::New}, {"a/2.jpg", PhotoShown::Here}}, 1, 0, "Class \\ 4"},
                  PersonShown{"s2", "Bo", {}, 0, 0, std::nullopt}};
  album.group_photos = GroupPhotosShown{{{"g.jpg", PhotoShown::Elsewhere}}, 0, 1, std::nullopt};
  SchemeShown one;
  one.fields = {"class", "\"year\""};
  one.albums = {album, AlbumShown{}};
  one.to_send = 5'000'000'000;
  one.to_upload = 1;
  one.to_update = 2;
  one.to_delete = 3;
  one.into_everyone = {"Staff"};
  one.already = 4;
  one.fits = true;
  one.changes = 6;
  one.print = "0123abcd";
  SchemeShown two = one;
  two.albums = {};
  two.fields = {};
  full.schemes = {one, two};
  full.opens_on = 1;
  full.uploaded_under = 1;
  full.raws = {"r.cr3", "\x7f"};
  full.storage = RoomShown{1, 18'000'000'000, 9, true};
  full.tiles = {TileShown{"a/1.jpg", "http://pexa-thumb.localhost/7/a.tile.jpg"}, TileShown{"g.jpg", ""}};
  full.selling = true;
  full.ahead = AheadShown{2, 6'000'000'000};
  auto without = NotReady::of(W::WithoutAPassword);
  without.without = {"Ada \"A\""};
  const std::vector<Surveying> cases{Surveying{bare}, Surveying{full}, Surveying{SurveyShown{}}, Surveying{Stopped{}},
                                     Surveying{without}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string written;
    write_text(written, cases[i]);
    EXPECT_EQ(written, text(to_json(cases[i]))) << i;
  }
}

}  // namespace

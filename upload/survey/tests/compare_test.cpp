#include <gtest/gtest.h>

#include "upload/survey/compare.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
namespace ps = photo_state;
using pexa_provider::FrameKind;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;
using pexa_provider::PlannedFrame;

const FileDigest kDigest{"sha-now", SizeCrc{100, 1}, SizeCrc{200, 2}};  // sent 100/1, whole file 200/2

PhotoRow row(std::string id, std::string name, SizeCrc bytes, PhotoType type = PhotoType::Individual) {
  return PhotoRow{std::move(id), std::move(name), bytes.size, bytes.crc, type};
}

// One job: frames with their albums, the record, the platform's albums "A" (10), "B" (20) and
// "C" (30) unless a case drops them, and every frame's digest kDigest.
struct Job {
  std::vector<PlannedFrame> frames;
  std::string one_album = "Job 7";
  ul::Record record;
  std::set<std::int64_t> for_everyone;
  std::map<std::string, std::int64_t> albums{{"a", 10}, {"b", 20}, {"c", 30}};
  std::map<std::int64_t, std::vector<PhotoRow>> photos;
  std::map<std::string, std::optional<FileDigest>> digests;

  PlannedFrame& frame(std::string key, std::optional<std::string> album, std::vector<std::int64_t> passwords = {1}) {
    frames.push_back(PlannedFrame{key, std::move(passwords), std::move(album), 0, {}, FrameKind::Person});
    digests[key] = kDigest;
    return frames.back();
  }
  void holds(const std::string& key, std::string photo, std::int64_t album, bool adopted = false,
             std::set<std::int64_t> filed = {1}) {
    auto& s = record.frame_states[key];
    s.copy = ul::FrameCopy{photo, "IMG.jpg", kDigest.sha256, album, {100, 1}, {200, 2}, {}, adopted};
    s.filed = std::move(filed);
    record.photos.insert(std::move(photo));
  }
  Comparison compare() const {
    return compare_frames(CompareInput{frames, one_album, record, for_everyone, albums, photos, digests});
  }
};

TEST(Compare, HeldPhotos) {
  struct Case {
    const char* name;
    std::int64_t listed_in;
    bool adopted;
    std::set<std::int64_t> filed;
    std::string sha;
    PhotoState want;
  };
  // The frame's plan album is "B" (20); the record holds its photo in album 20 or 10.
  const std::vector<Case> cases{
      {"as the plan wants it", 20, false, {1}, "sha-now", ps::Here{}},
      {"filed under other passwords", 20, false, {2}, "sha-now", ps::Updated{0}},
      {"the file changed", 20, false, {1}, "sha-then", ps::Updated{100}},
      {"the plan moved the frame: ours is listed to delete", 10, false, {1}, "sha-now", ps::ElsewhereDeleted{10}},
      {"the plan moved the frame: an adopted photo is left", 10, true, {1}, "sha-now", ps::ElsewhereLeft{10}},
      {"an adopted photo elsewhere that changed is updated there", 10, true, {1}, "sha-then", ps::ElsewhereUpdated{10, 100}},
  };
  for (const auto& c : cases) {
    Job job;
    job.frame("cls/IMG_1.jpg", "B");
    job.holds("cls/IMG_1.jpg", "p1", c.listed_in, c.adopted, c.filed);
    job.record.frame_states["cls/IMG_1.jpg"].copy->sha256 = c.sha;
    job.photos[c.listed_in] = {row("p1", "IMG_1.jpg", {100, 1})};
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), c.want) << c.name;
  }
}

TEST(Compare, WhereTheRecordedPhotoIsListed) {
  struct Case {
    const char* name;
    std::int64_t recorded;  // the album the record holds the photo in
    bool let_go;            // the record holds it among the photos it let go, not as the frame's copy
    std::vector<std::int64_t> listed_in;
    PhotoState want;
  };
  // The frame's plan album is "B" (20); "A" is 10, "C" 30.
  const std::vector<Case> cases{
      {"listed where recorded", 20, false, {20}, ps::Here{}},
      {"listed where recorded and in a lower album too", 20, false, {10, 20}, ps::Here{}},
      {"listed where recorded, outside the plan, and in the plan's album too", 30, false, {20, 30}, ps::ElsewhereDeleted{30}},
      {"not where recorded: the lowest album listing it", 20, false, {10, 30}, ps::ElsewhereLeft{10}},
      {"not where recorded, listed in the plan's album and a lower one", 30, false, {10, 20}, ps::ElsewhereLeft{10}},
      {"let go, listed again where recorded", 20, true, {20}, ps::Here{}},
      {"let go, listed in another album", 20, true, {30}, ps::ElsewhereLeft{30}},
      {"listed nowhere", 20, false, {}, ps::New{100}},
      {"let go, listed nowhere", 20, true, {}, ps::New{100}},
  };
  for (const auto& c : cases) {
    Job job;
    job.frame("cls/IMG_1.jpg", "B");
    job.holds("cls/IMG_1.jpg", "p1", c.recorded);
    if (c.let_go) {
      auto& state = job.record.frame_states["cls/IMG_1.jpg"];
      job.record.gone.emplace("p1", std::pair{std::string("cls/IMG_1.jpg"), *state.copy});
      state.copy.reset();
    }
    // Each album lists other photos around it, so that the photo is not simply the first row.
    for (const std::int64_t album : {10, 20, 30})
      job.photos[album] = {row("q" + std::to_string(album), "other.jpg", {7, 7})};
    for (const std::int64_t album : c.listed_in) job.photos[album].push_back(row("p1", "IMG_1.jpg", {100, 1}));
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), c.want) << c.name;
  }
}

TEST(Compare, AdoptionsByRankThenAlbum) {
  {
    // In the plan's album: the plain name (rank 0) beats the numbered one (rank 2) listed first.
    // The plain one holds only the open sending's bytes, so taking it sends the file again.
    Job job;
    job.frame("cls/IMG_1.jpg", "A");
    job.record.frame_states["cls/IMG_1.jpg"].pending = ul::Pending{"IMG_1.jpg", "old", 10, {55, 5}, {66, 6}, false};
    job.photos[10] = {row("p2", "cls_2_IMG_1.jpg", {100, 1}), row("p0", "IMG_1.jpg", {55, 5})};
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), PhotoState(ps::Updated{100}));
  }
  {
    // Elsewhere: the lowest rank, then the lowest album id.
    Job job;
    job.albums.erase("a");
    job.frame("cls/IMG_1.jpg", "A");
    job.photos[10] = {row("p10", "cls_2_IMG_1.jpg", {200, 2})};
    job.photos[20] = {row("p20", "IMG_1.jpg", {100, 1})};
    job.photos[30] = {row("p30", "IMG_1.jpg", {100, 1})};
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), PhotoState(ps::ElsewhereUpdated{20, 0}));
    job.photos[20].clear();
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), PhotoState(ps::ElsewhereUpdated{30, 0}));
    job.photos[30].clear();
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), PhotoState(ps::ElsewhereUpdated{10, 0}));
  }
}

TEST(Compare, WhatCannotBeTaken) {
  struct Case {
    const char* name;
    PhotoRow listed;
    bool known_to_record;
    PhotoState want;
  };
  const std::vector<Case> cases{
      {"other bytes", row("p", "IMG_1.jpg", {7, 7}), false, ps::New{100}},
      {"no size", PhotoRow{"p", "IMG_1.jpg", std::nullopt, 1, PhotoType::Individual}, false, ps::New{100}},
      {"unknown type", row("p", "IMG_1.jpg", {100, 1}, PhotoType::Other), false, ps::New{100}},
      {"a group photo for a person's frame", row("p", "IMG_1.jpg", {100, 1}, PhotoType::Group), false, ps::New{100}},
      {"another name", row("p", "IMG_2.jpg", {100, 1}), false, ps::New{100}},
      {"a photo the record accounts for", row("p", "IMG_1.jpg", {100, 1}), true, ps::New{100}},
      {"its name in other letter case and accents", row("p", "img_1.JPG", {100, 1}), false, ps::Updated{0}},
  };
  for (const auto& c : cases) {
    Job job;
    job.frame("cls/IMG_1.jpg", "A");
    job.photos[10] = {c.listed};
    if (c.known_to_record) job.record.photos.insert("p");
    EXPECT_EQ(job.compare().frames.at("cls/IMG_1.jpg"), c.want) << c.name;
  }
}

TEST(Compare, FramesWithoutAPhotoOnThePlatform) {
  Job job;
  job.frame("a.jpg", "A");
  job.frame("b.jpg", "A");
  job.frame("c.jpg", "A");
  job.frame("d.jpg", "A");
  job.frame("e.jpg", "A");
  job.digests["b.jpg"] = std::nullopt;
  job.digests["c.jpg"]->sent = Refusal::CodeRemains;
  job.record.frame_states["d.jpg"].pending = ul::Pending{"d.jpg", "sha", 10, {1, 1}, {1, 1}, false};
  job.albums.clear();
  const auto got = job.compare().frames;
  EXPECT_EQ(got.at("a.jpg"), PhotoState(ps::New{100}));
  EXPECT_EQ(got.at("b.jpg"), PhotoState(ps::New{0}));  // no digest
  EXPECT_EQ(got.at("c.jpg"), PhotoState(ps::New{0}));  // refused
  EXPECT_EQ(got.at("d.jpg"), PhotoState(ps::Updated{100}));  // an open sending the platform does not list
  Job none;
  EXPECT_TRUE(none.compare().frames.empty());
  EXPECT_TRUE(none.compare().albums.empty());
}

// Each planned frame is weighed by its own digest, whatever order the plan lists the frames in
// and whatever other frames the digests hold around them (the digests of every scheme's frames).
TEST(Compare, EachFrameMeetsItsOwnDigest) {
  struct Case {
    const char* name;
    std::vector<std::string> planned;  // in the plan's order
    std::vector<std::string> unplanned;  // digests the plan does not send
  };
  // Held in "B" as the plan wants: a frame whose digest is unchanged is here, b.jpg's changed.
  const std::vector<Case> cases{
      {"in name order", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}, {}},
      {"out of name order", {"d.jpg", "b.jpg", "a.jpg", "c.jpg"}, {}},
      {"digests before, between and after",
       {"c.jpg", "a.jpg", "d.jpg", "b.jpg"},
       {"0.jpg", "aa.jpg", "bb.jpg", "z.jpg"}},
      {"a frame planned twice", {"b.jpg", "a.jpg", "b.jpg", "c.jpg", "d.jpg"}, {"ab.jpg"}},
  };
  for (const auto& c : cases) {
    Job job;
    for (const auto& key : c.planned) job.frame(key, "B");
    for (const auto& key : c.unplanned) job.digests[key] = FileDigest{"sha-other", SizeCrc{9, 9}, SizeCrc{9, 9}};
    for (const char* key : {"a.jpg", "b.jpg", "c.jpg"}) {
      job.holds(key, std::string("p-") + key, 20);
      job.photos[20].push_back(row(std::string("p-") + key, key, {100, 1}));
    }
    job.digests["b.jpg"] = FileDigest{"sha-then", SizeCrc{100, 1}, SizeCrc{200, 2}};
    job.digests.erase("d.jpg");
    const auto got = job.compare().frames;
    EXPECT_EQ(got.size(), 4u) << c.name;
    EXPECT_EQ(got.at("a.jpg"), PhotoState(ps::Here{})) << c.name;
    EXPECT_EQ(got.at("b.jpg"), PhotoState(ps::Updated{100})) << c.name;
    EXPECT_EQ(got.at("c.jpg"), PhotoState(ps::Here{})) << c.name;
    EXPECT_EQ(got.at("d.jpg"), PhotoState(ps::New{0})) << c.name;  // no digest
  }
}

TEST(Compare, EachFrameMeetsItsOwnAlbum) {
  struct Line {
    const char* frame;  // in name order
    std::optional<std::string> album;  // none: the job's one album, which the platform lacks
    std::int64_t held_in;  // the album the record holds its photo in, and the platform lists it
    PhotoState want;
  };
  // Frames of one album after another, then albums changing from frame to frame, a spelling in
  // other letter case, and a frame of the job's own album between them: each frame is weighed
  // against its own plan album, not the one of the frame before.
  const std::vector<Line> lines{
      {"a.jpg", "A", 10, ps::Here{}},
      {"b.jpg", "A", 10, ps::Here{}},
      {"c.jpg", "B", 10, ps::ElsewhereDeleted{10}},
      {"d.jpg", "A", 10, ps::Here{}},
      {"e.jpg", "b", 20, ps::Here{}},
      {"f.jpg", std::nullopt, 20, ps::ElsewhereDeleted{20}},
      {"g.jpg", "B", 20, ps::Here{}},
  };
  Job job;
  for (const auto& l : lines) {
    job.frame(l.frame, l.album);
    job.holds(l.frame, std::string("p-") + l.frame, l.held_in);
    job.photos[l.held_in].push_back(row(std::string("p-") + l.frame, l.frame, {100, 1}));
  }
  const auto got = job.compare().frames;
  for (const auto& l : lines) EXPECT_EQ(got.at(l.frame), l.want) << l.frame;
}

TEST(Compare, OnePhotoIsTakenOnce) {
  Job job;
  job.frame("x/IMG_1.jpg", "A");
  job.frame("w/IMG_1.jpg", "A");
  job.photos[10] = {row("p", "IMG_1.jpg", {100, 1})};
  const auto got = job.compare().frames;
  EXPECT_EQ(got.at("w/IMG_1.jpg"), PhotoState(ps::Updated{0}));  // sorts first, takes it
  EXPECT_EQ(got.at("x/IMG_1.jpg"), PhotoState(ps::New{100}));
}

TEST(Compare, AlbumStandings) {
  Job job;
  job.frame("1.jpg", "Class A");
  job.frame("2.jpg", "CLASS a");
  job.frame("3.jpg", std::nullopt).kind = FrameKind::Group;
  job.albums = {{"class a", 10}, {"job 7", 20}};
  job.for_everyone = {20};
  job.photos[10] = {row("p", "x.jpg", {1, 1}), row("q", "y.jpg", {1, 1})};
  const auto got = job.compare().albums;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (AlbumStanding{true, 10, 2, "Class A", false, true}));
  EXPECT_EQ(got[1], (AlbumStanding{true, 20, 0, "Job 7", true, false}));
  EXPECT_FALSE(got[1].refuses());
  job.frame("4.jpg", std::nullopt);
  EXPECT_TRUE(job.compare().albums[1].refuses());
}

}  // namespace

namespace {

TEST(Compare, ASurveyLettingGoEndsTheComparisonPartWay) {
  // 600 new frames, more than one stretch between looks in each of the comparison's passes over
  // them. The survey lets go from its first look, from its fifth (the frames under way, past the
  // first look of every pass), or never: only the last judges every frame.
  for (const int yes_from : {1, 5, 0}) {
    Job job;
    for (int i = 0; i < 600; ++i) job.frame("cls/IMG_" + std::to_string(1000 + i) + ".jpg", "B");
    job.photos[20] = {};
    int looks = 0;
    const LetGo let_go = [&] { return yes_from != 0 && ++looks >= yes_from; };
    const Comparison out = compare_frames(CompareInput{job.frames, job.one_album, job.record, job.for_everyone,
                                                       job.albums, job.photos, job.digests, &let_go});
    if (yes_from != 0) {
      EXPECT_LT(out.frames.size(), 600u) << yes_from;
      continue;
    }
    ASSERT_EQ(out.frames.size(), 600u);
    EXPECT_EQ(out.frames.at("cls/IMG_1599.jpg"), PhotoState(ps::New{100}));
  }
}

}  // namespace

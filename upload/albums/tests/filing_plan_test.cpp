#include <gtest/gtest.h>

#include <set>

#include "upload/albums/filing_plan.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;

constexpr std::int64_t kAlbum = 40;
constexpr std::int64_t kNow = 1'700'000'000'000;

pexa_provider::ConfirmedUpload plan_of(std::vector<std::string> frames) {
  pexa_provider::ConfirmedUpload u;
  u.one_album = "Class 3a";
  for (auto& f : frames) u.frames.push_back({std::move(f), {1}, std::nullopt, 0, {}, pexa_provider::FrameKind::Person});
  return u;
}

// Every frame's sent bytes: size 1000 + its length, CRC its length.
FileDigest digest_of(const std::string& frame) {
  return {std::string(64, 'a'), SizeCrc{1000 + frame.size(), static_cast<std::uint32_t>(frame.size())},
          SizeCrc{5000 + frame.size(), 1}};
}
std::optional<FileDigest> digests(const std::string& frame) {
  if (frame.find("refused") != std::string::npos) return FileDigest{"", Refusal::CodeRemains, {1, 1}};
  if (frame.find("nodigest") != std::string::npos) return std::nullopt;
  return digest_of(frame);
}

PhotoRow row(std::string id, std::string name, std::optional<SizeCrc> bytes, PhotoType type = PhotoType::Individual) {
  PhotoRow r{std::move(id), std::move(name), std::nullopt, std::nullopt, type};
  if (bytes) {
    r.file_size = bytes->size;
    r.file_crc = bytes->crc;
  }
  return r;
}

// "named frame=name", "adopted frame=photo ours", "to-fix frame=photo".
std::vector<std::string> brief(const std::vector<ul::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    switch (e.kind) {
      case ul::Kind::Named: out.push_back("named " + e.frame + "=" + e.name); break;
      case ul::Kind::Adopted: out.push_back("adopted " + e.frame + "=" + e.photo + (e.ours ? " ours" : "")); break;
      case ul::Kind::ToFix: out.push_back("to-fix " + e.frame + "=" + e.photo); break;
      default: out.push_back("other"); break;
    }
  }
  return out;
}

TEST(FilingPlan, NamesAdoptionsAndDuplicates) {
  const std::string f1 = "Class 3a/IMG_1.jpg";
  const auto sent1 = std::get<SizeCrc>(digest_of(f1).sent);
  ul::Record tried_recently;  // three attempts into the album, all within the hour
  for (int i = 0; i < 3; ++i)
    tried_recently.frame_states[f1].unconfirmed.push_back({"Class 3a_IMG_1.jpg", kAlbum, kNow - 1000 * (i + 1)});
  ul::Record tried_long_ago = tried_recently;
  tried_long_ago.frame_states[f1].unconfirmed[2].at_ms = kNow - 3'600'000;
  ul::Record sent_before;  // one earlier attempt under a name the album lists as nobody's photo
  sent_before.frame_states[f1].unconfirmed.push_back({"Old_IMG_1.jpg", kAlbum, kNow - 10});
  ul::Record fix_open = sent_before;
  fix_open.open_fixes.push_back({f1, "p9", "Old_IMG_1.jpg", {}, {}, 0});
  ul::Record other_named;  // another frame was named IMG_1.jpg in the album
  {
    ul::Event named;
    named.kind = ul::Kind::Named;
    named.frame = "Class 3b/IMG_1.jpg";
    named.album = kAlbum;
    named.name = "IMG_1.jpg";
    other_named.apply(named, kNow - 10);
  }

  ul::Record in_place;  // its photo listed under its name here, an earlier try under another
  in_place.frame_states[f1].named = ul::Named{"Kept.jpg", kAlbum, true};
  in_place.frame_states[f1].copy = ul::FrameCopy{"k1", "Kept.jpg", "s", kAlbum, {1, 1}, {1, 1}, {}, false};
  in_place.frame_states[f1].unconfirmed.push_back({"Old.jpg", kAlbum, kNow - 5});
  in_place.photos.insert("k1");
  ul::Record three_tries;  // two tries here long ago, the later one first, and a sending
  three_tries.frame_states[f1].unconfirmed.push_back({"Class 3a_2_IMG_1.jpg", kAlbum, kNow - 5'000'000});
  three_tries.frame_states[f1].unconfirmed.push_back({"Class 3a_IMG_1.jpg", kAlbum, kNow - 7'000'000});
  three_tries.frame_states[f1].pending = ul::Pending{"Class 3a_3_IMG_1.jpg", "s", kAlbum, {1, 1}, {1, 1}, false};
  ul::Record b_tried;
  b_tried.frame_states["b/x.jpg"].unconfirmed.push_back({"Old.jpg", kAlbum, kNow - 5});

  struct Case {
    const char* what;
    std::vector<std::string> frames;
    ul::Record record;
    std::vector<PhotoRow> listing;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"events frame by frame in byte order",
       {"b/x.jpg", "a/y.jpg", "Z/w.jpg"},
       b_tried,
       {row("d", "Old.jpg", SizeCrc{7, 7})},
       {"named Z/w.jpg=w.jpg", "named a/y.jpg=y.jpg", "to-fix b/x.jpg=d", "named b/x.jpg=x.jpg"}},
      {"the first free counter",
       {f1},
       {},
       {row("o1", "IMG_1.jpg", SizeCrc{7, 7}), row("o2", "Class 3a_IMG_1.jpg", SizeCrc{7, 7}),
        row("o3", "Class 3a_2_IMG_1.jpg", SizeCrc{7, 7})},
       {"named Class 3a/IMG_1.jpg=Class 3a_3_IMG_1.jpg"}},
      {"one listed photo for one frame; the other does not share its file name",
       {"Day 2/IMG_1.jpg", "Day 1/IMG_1.jpg"},
       {},
       {row("p1", "IMG_1.jpg", std::get<SizeCrc>(digest_of("Day 1/IMG_1.jpg").sent))},
       {"adopted Day 1/IMG_1.jpg=p1", "named Day 2/IMG_1.jpg=Day 2_IMG_1.jpg"}},
      {"an adopted frame leaves its file name to the other",
       {"Day 2/IMG_1.jpg", "Day 1/IMG_1.jpg"},
       {},
       {row("p1", "Day 1_IMG_1.jpg", std::get<SizeCrc>(digest_of("Day 1/IMG_1.jpg").sent))},
       {"adopted Day 1/IMG_1.jpg=p1", "named Day 2/IMG_1.jpg=IMG_1.jpg"}},
      {"a frame in place still reports each possible duplicate",
       {f1},
       in_place,
       {row("k1", "Kept.jpg", SizeCrc{1, 1}), row("d1", "old.jpg", SizeCrc{7, 7}), row("d2", "OLD.jpg", SizeCrc{8, 8})},
       {"to-fix Class 3a/IMG_1.jpg=d1", "to-fix Class 3a/IMG_1.jpg=d2"}},
      {"three tries: the oldest try here an hour old", {f1}, three_tries, {},
       {"named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg"}},
      {"three tries: the oldest try's name listed for another photo",
       {f1},
       three_tries,
       {row("o", "class 3a_img_1.jpg", SizeCrc{7, 7})},
       {"to-fix Class 3a/IMG_1.jpg=o"}},
      {"day folders share a class folder",
       {"Day 2/Class 3a/IMG_1.jpg", "Day 1/Class 3a/IMG_1.jpg"},
       {},
       {},
       {"named Day 1/Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg", "named Day 2/Class 3a/IMG_1.jpg=Class 3a_2_IMG_1.jpg"}},
      {"a shared file name is not unique",
       {"Class 3a/IMG_1.jpg", "Class 3b/IMG_1.jpg"},
       {},
       {},
       {"named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg", "named Class 3b/IMG_1.jpg=Class 3b_IMG_1.jpg"}},
      {"a unique file name is kept", {"Class 3a/IMG_1.jpg"}, {}, {}, {"named Class 3a/IMG_1.jpg=IMG_1.jpg"}},
      {"a listed name in other case is taken",
       {f1},
       {},
       {row("p1", "img_1.JPG", SizeCrc{1, 1})},
       {"named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg"}},
      {"no digest, or refused bytes: nothing", {"a/nodigest.jpg", "a/refused.jpg"}, {}, {}, {}},
      {"the frame's bytes under its base name are adopted, not ours",
       {f1},
       {},
       {row("p2", "Class 3a_IMG_1.jpg", sent1)},
       {"adopted Class 3a/IMG_1.jpg=p2"}},
      {"the plain name beats the base name",
       {f1},
       {},
       {row("p2", "Class 3a_IMG_1.jpg", sent1), row("p3", "IMG_1.jpg", sent1)},
       {"adopted Class 3a/IMG_1.jpg=p3"}},
      {"a group photo is not adopted for a person",
       {f1},
       {},
       {row("p2", "Class 3a_IMG_1.jpg", sent1, PhotoType::Group)},
       {"named Class 3a/IMG_1.jpg=IMG_1.jpg"}},
      {"a name another frame was given in the album is not free", {f1}, other_named, {},
       {"named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg"}},
      {"three tries within the hour: no name", {f1}, tried_recently, {}, {}},
      {"the hour-old try's name again", {f1}, tried_long_ago, {}, {"named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg"}},
      {"an earlier name listed as nobody's photo",
       {f1},
       sent_before,
       {row("p9", "Old_IMG_1.jpg", SizeCrc{7, 7})},
       {"to-fix Class 3a/IMG_1.jpg=p9", "named Class 3a/IMG_1.jpg=IMG_1.jpg"}},
      {"no second to-fix while one is open",
       {f1},
       fix_open,
       {row("p9", "Old_IMG_1.jpg", SizeCrc{7, 7})},
       {"named Class 3a/IMG_1.jpg=IMG_1.jpg"}},
      {"the frame's bytes under an earlier name are ours",
       {f1},
       sent_before,
       {row("p9", "Old_IMG_1.jpg", sent1)},
       {"to-fix Class 3a/IMG_1.jpg=p9", "named Class 3a/IMG_1.jpg=IMG_1.jpg"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brief(plan_filings(c.record, plan_of(c.frames).frames, "Class 3a", "Class 3a", kAlbum, KeyedListing(c.listing), digests, kNow)), c.want)
        << c.what;
}

// The frame's sending of its bytes into the album under "IMG_1.jpg".
ul::Event sending_of(const std::string& frame) {
  const FileDigest d = digest_of(frame);
  ul::Event sending;
  sending.kind = ul::Kind::Sending;
  sending.frame = frame;
  sending.album = kAlbum;
  sending.name = "IMG_1.jpg";
  sending.sha256 = d.sha256;
  sending.sent = std::get<SizeCrc>(d.sent);
  sending.original = d.original;
  return sending;
}

// A frame whose sending into the album has no answer: taken as sent, then named anew by a pass
// over a listing that did not show it yet.
ul::Record sent_unanswered(const std::string& frame, const std::string& renamed) {
  ul::Record r;
  ul::Event named;
  named.kind = ul::Kind::Named;
  named.frame = frame;
  named.album = kAlbum;
  named.name = "IMG_1.jpg";
  r.apply(named, kNow - 30);
  r.apply(sending_of(frame), kNow - 20);
  if (!renamed.empty()) {
    named.name = renamed;
    r.apply(named, kNow - 10);
  }
  return r;
}

// The same, sent a second time under its first name after the rename was written (a sending
// planned before the rename), again with no answer.
ul::Record sent_twice_unanswered(const std::string& frame, const std::string& renamed) {
  ul::Record r = sent_unanswered(frame, renamed);
  r.apply(sending_of(frame), kNow - 5);
  return r;
}

TEST(FilingPlan, AnOpenSendingIsJudgedOnlyByAListingThatCanShowIt) {
  const std::string f1 = "Class 3a/IMG_1.jpg";
  const auto sent1 = std::get<SizeCrc>(digest_of(f1).sent);
  const std::vector<PhotoRow> landed = {row("p5", "IMG_1.jpg", sent1)};
  struct Case {
    const char* what;
    ul::Record record;
    std::vector<PhotoRow> listing;
    std::set<std::string> unsettled;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"the photo it made is listed: adopted as ours", sent_unanswered(f1, ""), landed, {}, {"adopted Class 3a/IMG_1.jpg=p5 ours"}},
      {"adopted as ours though named anew since",
       sent_unanswered(f1, "Class 3a_IMG_1.jpg"),
       landed,
       {},
       {"adopted Class 3a/IMG_1.jpg=p5 ours"}},
      {"not listed: the cut-off sending's name is not taken again",
       sent_unanswered(f1, ""),
       {},
       {},
       {"named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg"}},
      {"not named again under the name it has", sent_unanswered(f1, "Class 3a_IMG_1.jpg"), {}, {}, {}},
      {"sent twice under one name, one photo listed: adopted as ours",
       sent_twice_unanswered(f1, "Class 3a_IMG_1.jpg"),
       landed,
       {},
       {"adopted Class 3a/IMG_1.jpg=p5 ours"}},
      {"sent twice under one name, other bytes listed there: one to-fix",
       sent_twice_unanswered(f1, "Class 3a_IMG_1.jpg"),
       {row("p9", "IMG_1.jpg", SizeCrc{7, 7})},
       {},
       {"to-fix Class 3a/IMG_1.jpg=p9", "named Class 3a/IMG_1.jpg=Class 3a_IMG_1.jpg"}},
      {"a listing older than the sending's end leaves it alone", sent_unanswered(f1, ""), {}, {f1}, {}},
      {"even when that listing shows its name", sent_unanswered(f1, ""), landed, {f1}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brief(plan_filings(c.record, plan_of({f1}).frames, "Class 3a", "Class 3a", kAlbum, KeyedListing(c.listing), digests, kNow, c.unsettled)),
              c.want)
        << c.what;
}

// The plan's frames of the album, whichever spelling of its name they give, each weighed once in
// byte order, and a frame the plan lists twice as its later entry says: a group photo or not.
TEST(FilingPlan, TheAlbumsFramesOnceEachAsThePlansLastEntrySays) {
  using pexa_provider::FrameKind;
  auto frame = [](std::string name, std::optional<std::string> album, FrameKind kind) {
    return pexa_provider::PlannedFrame{std::move(name), {1}, std::move(album), 0, {}, kind};
  };
  const std::string a = "a/IMG_1.jpg";
  const auto sent_a = std::get<SizeCrc>(digest_of(a).sent);
  struct Case {
    const char* what;
    std::vector<pexa_provider::PlannedFrame> frames;
    std::vector<PhotoRow> listing;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a person, then a group photo: the group photo listed is its own",
       {frame(a, std::nullopt, FrameKind::Person), frame(a, std::nullopt, FrameKind::Group)},
       {row("g1", "IMG_1.jpg", sent_a, PhotoType::Group)},
       {"adopted a/IMG_1.jpg=g1"}},
      {"a group photo, then a person: the group photo listed is not",
       {frame(a, std::nullopt, FrameKind::Group), frame(a, std::nullopt, FrameKind::Person)},
       {row("g1", "IMG_1.jpg", sent_a, PhotoType::Group)},
       {"named a/IMG_1.jpg=a_IMG_1.jpg"}},
      {"other albums' frames between, the album spelt otherwise",
       {frame("c/IMG_3.jpg", std::string("class 3A"), FrameKind::Person),
        frame("b/IMG_2.jpg", std::string("Other"), FrameKind::Person), frame(a, std::nullopt, FrameKind::Person),
        frame("c/IMG_3.jpg", std::string("Class 3a"), FrameKind::Person)},
       {},
       {"named a/IMG_1.jpg=IMG_1.jpg", "named c/IMG_3.jpg=IMG_3.jpg"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brief(plan_filings({}, c.frames, "Class 3a", "Class 3a", kAlbum, KeyedListing(c.listing), digests, kNow)),
              c.want)
        << c.what;
}

TEST(FilingPlan, VersionsAndMatching) {
  FrameState s;
  s.pending = ul::Pending{"IMG_1.jpg", "b", kAlbum, {10, 1}, {20, 2}, false};
  const auto refused = frame_versions({"a", Refusal::Unreadable, {30, 3}}, s);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], (Version{"a", {30, 3}, {30, 3}}));
  const SplitName name = split_frame_path("Class 3a/IMG_1.jpg");
  auto entry = [](std::string n, std::optional<std::uint64_t> size, std::optional<std::uint32_t> crc) {
    return ListedEntry{name_key(n), PhotoRow{"p", n, size, crc, PhotoType::Individual}};
  };
  EXPECT_FALSE(match_photo(refused, name, entry("IMG_1.jpg", 30, std::nullopt)));
  EXPECT_FALSE(match_photo(refused, name, entry("IMG_1.jpg", std::nullopt, 3)));
  EXPECT_EQ(match_photo(refused, name, entry("IMG_1.jpg", 20, 2))->version.sha256, "b");  // original bytes count
  EXPECT_EQ(match_photo(refused, name, entry("Class 3a_5_IMG_1.jpg", 10, 1))->rank, 5u);
  EXPECT_FALSE(match_photo(refused, name, entry("Other.jpg", 30, 3)));
}

}  // namespace

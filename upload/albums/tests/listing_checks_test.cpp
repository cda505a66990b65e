#include <gtest/gtest.h>

#include <chrono>

#include "upload/albums/listing_checks.hpp"

namespace {

using namespace pexa_upload::engine;
namespace ul = pexa_store::upload_ledger;
using pexa_provider::PhotoRow;
using pexa_provider::PhotoType;

const std::string kFrame = "Class 3a/IMG_1.jpg";
const SizeCrc kBytes{1234, 77};

PhotoRow photo_row(std::string id, std::string name, std::optional<SizeCrc> bytes = kBytes,
             PhotoType type = PhotoType::Individual) {
  PhotoRow r{std::move(id), std::move(name), std::nullopt, std::nullopt, type};
  if (bytes) {
    r.file_size = bytes->size;
    r.file_crc = bytes->crc;
  }
  return r;
}

pexa_provider::ConfirmedUpload plan_of(std::vector<std::pair<std::string, pexa_provider::FrameKind>> frames,
                                       std::optional<std::string> album = std::nullopt) {
  pexa_provider::ConfirmedUpload u;
  u.one_album = "Class 3a";
  for (auto& [f, kind] : frames) u.frames.push_back({f, {1}, album, 0, {}, kind});
  return u;
}

std::optional<FileDigest> digests(const std::string& frame) {
  if (frame.find("nodigest") != std::string::npos) return std::nullopt;
  if (frame.find("refused") != std::string::npos) return FileDigest{"r", Refusal::CodeRemains, kBytes};
  return FileDigest{"s", kBytes, SizeCrc{9999, 1}};
}

// "adopted frame=photo@album", "to-fix frame=photo", "gone frame=photo", "fix-seen frame=photo".
std::vector<std::string> checks_brief(const std::vector<ul::Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string s = std::string(ul::kind_name(e.kind)) + " " + e.frame + "=" + e.photo;
    if (e.kind == ul::Kind::Adopted) s += "@" + std::to_string(e.album) + (e.ours ? " ours" : "");
    out.push_back(std::move(s));
  }
  return out;
}

TEST(ListingChecks, AdoptionsFromOtherAlbums) {
  using K = pexa_provider::FrameKind;
  ul::Record has_photo;
  has_photo.frame_states[kFrame].copy = ul::FrameCopy{"p0", "IMG_1.jpg", "s", 5, kBytes, kBytes, {}, false};
  ul::Record sending;
  sending.frame_states[kFrame].pending = ul::Pending{"IMG_1.jpg", "s", 5, kBytes, kBytes, false};
  ul::Record failed_sending;
  failed_sending.frame_states[kFrame].pending = ul::PendingFailed{};
  ul::Record other_named;  // album 9 pairs IMG_1.jpg with another frame
  other_named.album_names[9].add({"Class 3b/IMG_1.jpg", "img_1.jpg"});
  ul::Record self_named;  // album 9 pairs IMG_1.jpg with this frame only
  self_named.album_names[9].add({kFrame, "IMG_1.jpg"});
  ul::Record taken;
  taken.photos.insert("p9");

  const AlbumSelector all = [](const auto&) { return AlbumSelection{AllAlbums{}}; };
  const AlbumSelector but7 = [](const auto&) { return AlbumSelection{AllAlbumsBut{7}}; };
  const AlbumSelector skip = [](const auto&) { return AlbumSelection{SkipFrame{}}; };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, K>> frames;
    ul::Record record;
    AlbumSelector select;
    std::vector<AlbumListing> albums;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"lower album id wins at equal rank",
       {{kFrame, K::Person}},
       {},
       all,
       {{9, {photo_row("p9", "IMG_1.jpg")}}, {7, {photo_row("p7", "IMG_1.jpg")}}},
       {"adopted Class 3a/IMG_1.jpg=p7@7"}},
      {"same rank, same album: listed first",
       {{kFrame, K::Person}},
       {},
       all,
       {{7, {photo_row("pa", "IMG_1.jpg"), photo_row("pb", "img_1.jpg")}}},
       {"adopted Class 3a/IMG_1.jpg=pa@7"}},
      {"the plain name beats a lower album id",
       {{kFrame, K::Person}},
       {},
       all,
       {{7, {photo_row("p7", "Class 3a_IMG_1.jpg")}}, {9, {photo_row("p9", "IMG_1.jpg")}}},
       {"adopted Class 3a/IMG_1.jpg=p9@9"}},
      {"the excepted album is never searched",
       {{kFrame, K::Person}},
       {},
       but7,
       {{7, {photo_row("p7", "IMG_1.jpg")}}},
       {}},
      {"skipped frames are not looked for", {{kFrame, K::Person}}, {}, skip, {{7, {photo_row("p7", "IMG_1.jpg")}}}, {}},
      {"a frame with a photo", {{kFrame, K::Person}}, has_photo, all, {{7, {photo_row("p7", "IMG_1.jpg")}}}, {}},
      {"a frame with a sending", {{kFrame, K::Person}}, sending, all, {{7, {photo_row("p7", "IMG_1.jpg")}}}, {}},
      {"a failed sending is looked for",
       {{kFrame, K::Person}},
       failed_sending,
       all,
       {{7, {photo_row("p7", "IMG_1.jpg")}}},
       {"adopted Class 3a/IMG_1.jpg=p7@7"}},
      {"no digest or refused bytes",
       {{"a/nodigest.jpg", K::Person}, {"a/refused.jpg", K::Person}},
       {},
       all,
       {{7, {photo_row("p1", "nodigest.jpg"), photo_row("p2", "refused.jpg")}}},
       {}},
      {"one photo for one frame",
       {{"Day 1/IMG_1.jpg", K::Person}, {"Day 2/IMG_1.jpg", K::Person}},
       {},
       all,
       {{7, {photo_row("p7", "IMG_1.jpg")}}},
       {"adopted Day 1/IMG_1.jpg=p7@7"}},
      {"a name claimed in an album is not taken twice",
       {{"Day 1/IMG_1.jpg", K::Person}, {"Day 2/IMG_1.jpg", K::Person}},
       {},
       all,
       {{7, {photo_row("p7", "IMG_1.jpg"), photo_row("p8", "IMG_1.jpg")}}},
       {"adopted Day 1/IMG_1.jpg=p7@7"}},
      {"type unknown", {{kFrame, K::Person}}, {}, all, {{7, {photo_row("p7", "IMG_1.jpg", kBytes, PhotoType::Other)}}}, {}},
      {"type disagrees", {{kFrame, K::Group}}, {}, all, {{7, {photo_row("p7", "IMG_1.jpg")}}}, {}},
      {"a group photo for a group frame",
       {{kFrame, K::Group}},
       {},
       all,
       {{7, {photo_row("p7", "IMG_1.jpg", kBytes, PhotoType::Group)}}},
       {"adopted Class 3a/IMG_1.jpg=p7@7"}},
      {"a name another frame holds in the album", {{kFrame, K::Person}}, other_named, all,
       {{9, {photo_row("p9", "IMG_1.jpg")}}}, {}},
      {"a name the frame itself holds in the album", {{kFrame, K::Person}}, self_named, all,
       {{9, {photo_row("p9", "IMG_1.jpg")}}}, {"adopted Class 3a/IMG_1.jpg=p9@9"}},
      {"a photo that is some frame's", {{kFrame, K::Person}}, taken, all, {{9, {photo_row("p9", "IMG_1.jpg")}}}, {}},
      {"other bytes", {{kFrame, K::Person}}, {}, all, {{9, {photo_row("p9", "IMG_1.jpg", SizeCrc{1, 2})}}}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checks_brief(plan_adoptions_elsewhere(c.record, plan_of(c.frames).frames, c.select, c.albums, digests)), c.want)
        << c.what;
}

// The photos a frame may take are gathered once, before the frames are gone through: 10,000
// frames without a photo against an album listing 10,000 photos the record owns and one it does
// not look only at that one (matching every frame against every row takes minutes on this
// build; the look itself well under a second), and the one frame whose name it bears takes it.
TEST(ListingChecks, FramesWithoutAPhotoLookOnlyAtThePhotosNobodyOwns) {
  constexpr int kPhotos = 10'000;
  std::vector<std::pair<std::string, pexa_provider::FrameKind>> frames;
  ul::Record record;
  AlbumListing album{7, {}};
  for (int i = 0; i < kPhotos; ++i) {
    frames.emplace_back("Day 2/IMG_" + std::to_string(i) + ".jpg", pexa_provider::FrameKind::Person);
    album.photos.push_back(photo_row("own" + std::to_string(i), "DSC_" + std::to_string(i) + ".jpg"));
    record.photos.insert("own" + std::to_string(i));
  }
  album.photos.push_back(photo_row("stray", "IMG_17.jpg"));
  const AlbumSelector all = [](const auto&) { return AlbumSelection{AllAlbums{}}; };
  const auto plan = plan_of(frames);
  const auto began = std::chrono::steady_clock::now();
  const auto adopted = plan_adoptions_elsewhere(record, plan.frames, all, {album}, digests);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(checks_brief(adopted), std::vector<std::string>{"adopted Day 2/IMG_17.jpg=stray@7"});
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(ListingChecks, PossibleDuplicates) {
  ul::Record r;
  auto& s = r.frame_states[kFrame];
  s.unconfirmed.push_back({"Old.jpg", 7, 1});
  s.unconfirmed.push_back({"Elsewhere.jpg", 9, 2});
  const std::pair<std::int64_t, std::string> here{7, "Old.jpg"}, there{9, "Elsewhere.jpg"};
  const std::vector<PhotoRow> listing = {photo_row("pa", "old.JPG"), photo_row("pb", "Elsewhere.jpg")};
  EXPECT_TRUE(has_unreported_duplicate(unowned_by_name(7, listing, r), r, kFrame, here));
  EXPECT_FALSE(has_unreported_duplicate(unowned_by_name(7, listing, r), r, kFrame, there)) << "an attempt in another album";

  ul::Record owned = r;
  owned.photos.insert("pa");
  EXPECT_FALSE(has_unreported_duplicate(unowned_by_name(7, listing, owned), owned, kFrame, here));
  ul::Record reported = r;
  reported.open_fixes.push_back({kFrame, "pa", "old.JPG", {}, {}, 0});
  EXPECT_FALSE(has_unreported_duplicate(unowned_by_name(7, listing, reported), reported, kFrame, here));
  ul::Record with_about = r;
  with_about.open_fixes.push_back({kFrame, "pa", "old.JPG", {}, ul::FixAbout{{}, {}, true, {}, {}}, 0});
  EXPECT_TRUE(has_unreported_duplicate(unowned_by_name(7, listing, with_about), with_about, kFrame, here));
  ul::Record done = r;
  done.done_fixes.push_back({kFrame, "pa", "old.JPG", {}, {}, 0});
  EXPECT_TRUE(has_unreported_duplicate(unowned_by_name(7, listing, done), done, kFrame, here));

  const ul::FixEntry fix{kFrame, "pa", "old.JPG", {}, {}, 0};
  std::vector<Vanished> vanished;
  EXPECT_FALSE(fix_seen_event(r, 7, listing, vanished, {}, fix)) << "listed but not a seen pair";
  auto seen = fix_seen_event(r, 7, listing, vanished, {{kFrame, "pa"}}, fix);
  ASSERT_TRUE(seen);
  EXPECT_EQ(checks_brief({*seen}), std::vector<std::string>{"fix-seen Class 3a/IMG_1.jpg=pa"});
  EXPECT_FALSE(fix_seen_event(r, 8, listing, vanished, {{kFrame, "pa"}}, fix)) << "never sent into album 8";
  ul::FixEntry move = fix;
  move.fix.arm = ul::Fix::Arm::Move;
  EXPECT_FALSE(fix_seen_event(r, 7, listing, vanished, {{kFrame, "pa"}}, move));
  EXPECT_TRUE(vanished.empty());

  ul::FixEntry left = fix;
  left.photo = "px";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fix_seen_event(r, 7, listing, vanished, {{kFrame, "px"}}, left));
  EXPECT_EQ(vanished, (std::vector<Vanished>{{kFrame, "px", 7}}));
}

TEST(ListingChecks, ReconcileListing) {
  const std::string f2 = "Class 3a/IMG_2.jpg";
  const ul::FrameCopy copy{"g1", "IMG_1.jpg", "sha", 7, kBytes, SizeCrc{5, 5}, {}, false};
  ul::Record gone;
  gone.gone["g1"] = {kFrame, copy};
  gone.gone["g2"] = {kFrame, copy};
  ul::Record has_photo = gone;
  has_photo.frame_states[kFrame].copy = ul::FrameCopy{"p0", "IMG_1.jpg", "s", 7, kBytes, kBytes, {}, false};
  ul::Record reported = has_photo;
  reported.open_fixes.push_back({kFrame, "g1", "IMG_1.jpg", {}, {}, 0});
  ul::Record done = has_photo;
  done.done_fixes.push_back({kFrame, "g1", "IMG_1.jpg", ul::Fix{ul::Fix::Arm::Move, 1, 2, {}}, {}, 0});
  ul::Record open_gone;  // the frame has a photo of its own; g3 was a duplicate that went
  open_gone.frame_states[f2].copy = ul::FrameCopy{"p5", "IMG_2.jpg", "s", 8, kBytes, kBytes, {}, false};
  open_gone.gone["g3"] = {f2, copy};
  open_gone.open_fixes.push_back({f2, "g3", "x.jpg", {}, {}, 0});
  ul::Record done_gone = open_gone;
  done_gone.done_fixes.push_back({f2, "g3", "x.jpg", {}, {}, 0});
  ul::Record settled = done_gone;
  settled.seen.insert({f2, "g3"});
  ul::Record adopted_gone;  // a photo taken over from the platform went and came back
  adopted_gone.gone["g1"] = {kFrame, ul::FrameCopy{"g1", "IMG_1.jpg", "sha", 7, kBytes, SizeCrc{5, 5}, {}, true}};
  ul::Record open_and_done = open_gone;  // one pair both open and marked done
  open_and_done.done_fixes.push_back({f2, "g3", "x.jpg", {}, {}, 1});

  const std::vector<AlbumListing> both = {{7, {photo_row("g1", "IMG_1.jpg"), photo_row("zz", "IMG_1.jpg")}},
                                          {8, {photo_row("g2", "Copy.jpg"), photo_row("g3", "x.jpg")}}};
  const std::vector<AlbumListing> first = {{7, {photo_row("g1", "IMG_1.jpg")}}};
  struct Case {
    const char* what;
    ul::Record record;
    std::vector<AlbumListing> listing;
    bool complete;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"one adopted back, the second copy a possible duplicate",
       gone,
       both,
       true,
       {"adopted Class 3a/IMG_1.jpg=g1@7 ours", "to-fix Class 3a/IMG_1.jpg=g2"}},
      {"a frame with a photo: both are duplicates",
       has_photo,
       both,
       true,
       {"to-fix Class 3a/IMG_1.jpg=g1", "to-fix Class 3a/IMG_1.jpg=g2"}},
      {"an open plain duplicate is not raised again", reported, first, true, {}},
      {"any fix marked done holds it back", done, first, true, {}},
      {"a photo not gone yields nothing", {}, both, true, {}},
      {"an open duplicate no longer listed is gone", open_gone, first, true, {"gone Class 3a/IMG_2.jpg=g3"}},
      {"not with an incomplete listing", open_gone, first, false, {}},
      {"open duplicate listed, nothing marked done", open_gone, {{8, {photo_row("g3", "x.jpg")}}}, true, {}},
      {"a done duplicate listed is seen", done_gone, {{8, {photo_row("g3", "x.jpg")}}}, true,
       {"fix-seen Class 3a/IMG_2.jpg=g3"}},
      {"settled: nothing", settled, {{8, {photo_row("g3", "x.jpg")}}}, true, {}},
      {"a photo taken over comes back not ours", adopted_gone, first, true, {"adopted Class 3a/IMG_1.jpg=g1@7"}},
      {"one pair open and done: gone once", open_and_done, {}, true, {"gone Class 3a/IMG_2.jpg=g3"}},
      {"one pair open and done: seen once", open_and_done, {{8, {photo_row("g3", "x.jpg")}}}, true,
       {"fix-seen Class 3a/IMG_2.jpg=g3"}},
  };
  for (const auto& c : cases) {
    auto events = reconcile_listing(c.record, c.listing, c.complete);
    EXPECT_EQ(checks_brief(events), c.want) << c.what;
    EXPECT_EQ(events, reconcile_listing(c.record, c.listing, c.complete)) << c.what;
  }
  auto adopted = reconcile_listing(gone, first, true);
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0].sha256, "sha");
  EXPECT_EQ(adopted[0].original, (SizeCrc{5, 5}));
  EXPECT_EQ(adopted[0].name, "IMG_1.jpg");
}

TEST(ListingChecks, SettledAlbumNames) {
  using K = pexa_provider::FrameKind;
  pexa_provider::ConfirmedUpload plan;
  plan.one_album = "One";
  auto add = [&](std::string frame, std::optional<std::string> album, K kind) {
    plan.frames.push_back({std::move(frame), {}, std::move(album), 0, {}, kind});
  };
  add("a", "People", K::Person);
  add("b", "People", K::Person);
  add("c", "People", K::Person);
  add("d", "People", K::Group);  // no album, but not counted
  add("e", "Split", K::Person);
  add("f", "Split", K::Person);
  add("g", "Groups", K::Group);
  add("h", "Groups", K::Group);
  add("i", "Lacking", K::Group);
  add("j", "Lacking", K::Group);
  add("k", std::nullopt, K::Person);
  add("l", "Partly", K::Person);
  add("m", "Partly", K::Person);
  const std::map<std::string, std::int64_t> holding = {{"a", 30}, {"b", 20}, {"c", 30}, {"e", 9}, {"f", 4},
                                                       {"g", 1},  {"h", 1},  {"i", 2},  {"k", 5}, {"l", 6}};
  const auto got = settle_album_names(plan, holding);
  EXPECT_EQ(got.people, (std::map<std::string, std::int64_t>{{"One", 5}, {"People", 30}, {"Split", 4}}));
  EXPECT_EQ(got.settled, (std::set<std::string>{"Groups", "One", "People", "Split"}));
}

TEST(ListingChecks, ListingAgreement) {
  const auto a = photo_row("1", "a.jpg"), b = photo_row("2", "b.jpg");
  auto a_group = a;
  a_group.type = PhotoType::Group;
  auto a_bigger = a;
  a_bigger.file_size = 1;
  EXPECT_TRUE(listings_agree({a, b}, {b, a}));
  EXPECT_TRUE(listings_agree({a, a, b}, {b, a}));
  EXPECT_TRUE(listings_agree({a_group}, {a}));
  EXPECT_TRUE(listings_agree({}, {}));
  EXPECT_FALSE(listings_agree({a}, {}));
  EXPECT_FALSE(listings_agree({a_bigger}, {a}));
  auto agreed = match_listed(42, {b, a}, {a, b});
  ASSERT_TRUE(agreed);
  EXPECT_EQ(agreed->second, 42u);
  EXPECT_EQ(agreed->first, (std::vector<PhotoRow>{b, a}));
  EXPECT_FALSE(match_listed(42, {a}, {a, b}));
}

// A listing that differs from the one before only by photos the run sent meanwhile is no
// disagreement; anything else that changes is.
TEST(ListingChecks, ListingsThatDifferOnlyByTheRunsOwnLandings) {
  const auto a = photo_row("1", "a.jpg"), b = photo_row("2", "b.jpg"), c = photo_row("3", "c.jpg");
  auto b_stored = b;
  b_stored.file_size = 999;
  auto a_changed = a;
  a_changed.file_crc = 1;
  const auto c_as_b = photo_row("3", "b.jpg");
  struct Case {
    const char* name;
    std::vector<PhotoRow> older, newer;
    OwnLandings landings;
    bool only_landings;
  };
  const std::vector<Case> cases = {
      {"the same rows", {a, b}, {b, a}, {}, true},
      {"one of the run's photos arrived", {a}, {a, b}, {{"2"}, {"b.jpg"}}, true},
      {"several of the run's photos arrived", {}, {a, b, c}, {{"1", "2", "3"}, {}}, true},
      {"a photo of a sending not yet answered, by its name", {a}, {a, b}, {{}, {"b.jpg"}}, true},
      {"the run's photo listed again with its stored size", {a, b}, {a, b_stored}, {{"2"}, {"b.jpg"}}, true},
      {"someone else's photo arrived", {a}, {a, c}, {{"2"}, {"b.jpg"}}, false},
      {"the run's photo and someone else's arrived", {a}, {a, b, c}, {{"2"}, {"b.jpg"}}, false},
      {"no sending of the run landed", {a}, {a, b}, {}, false},
      {"the run's photo went away", {a, b}, {a}, {{"2"}, {"b.jpg"}}, false},
      {"a listed photo changed, not the run's", {a, b}, {a_changed, b}, {{"2"}, {"b.jpg"}}, false},
      {"a listed photo under the name of a sending changed", {a, c}, {a, c_as_b}, {{}, {"b.jpg"}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(differs_only_by_landings(c.older, c.newer, c.landings), c.only_landings) << c.name;
}

}  // namespace

#include "scan/moves.hpp"

#include <gtest/gtest.h>

#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/support/forked.hpp"

namespace pexa_scan::moves {
namespace {

namespace fs = std::filesystem;
using namespace pexa_scan::testing;
using pexa_core::photo::Against;
using pexa_core::photo::TagState;
using pexa_store::scan::Decision;

const SubjectRef kSeven = SubjectRef::issued(7);
const SubjectRef kNine = SubjectRef::issued(9);

// "a.jpg" coded for 7, "b.jpg" untagged, "both.jpg" coded for 7 and 9, "h.jpg" hidden; the codes
// were read against what is held, so the matcher files a.jpg under 7.
struct MoveDir {
  pexa_platform::testing::TempDir tmp;
  fs::path dir = tmp.path();
  MoveInput in;

  MoveDir() {
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound("/shoot", kDay)));
    PhotoIndex rows;
    add(rows, coded("a.jpg", {7}));
    add(rows, row("b.jpg", "B", kDay + 1'000));
    add(rows, coded("both.jpg", {7, 9}));
    add(rows, row("h.jpg", "B", kDay + 3'000));
    EXPECT_TRUE(pexa_store::scan::write_photos(dir, rows).ok());
    EXPECT_TRUE(pexa_store::scan::append_hidden(dir, {{"h.jpg", true, 1}}).ok());
    in.scan_dir = dir;
    in.job = 3;
    in.roster.held = RosterState::Held{std::nullopt, std::nullopt, 11, 12, {7, 9}, {7, 9}};
    in.now_ms = 5'000;
  }

  static pexa_store::scan::PhotoRow coded(std::string id, std::vector<std::int64_t> subjects) {
    auto r = row(std::move(id), "B", kDay);
    r.tag = TagState::Subjects{std::move(subjects), Against{11, 12, std::nullopt, std::nullopt}};
    return r;
  }
  Moved move(std::vector<std::string> photos, Move::Target to = std::monostate{}, bool confirmed = false) {
    return move_photos_blocking(Move{std::move(photos), std::move(to), confirmed}, in);
  }
  std::vector<Decision> lines() const { return pexa_store::scan::read_decisions(dir).value(); }
  std::string bytes() const { return slurp(dir / pexa_store::scan::kDecisionsFile).value_or(""); }
};

Moved done(std::uint32_t count, std::int64_t at) { return {Moved::Done{count, at}}; }
Moved refusal(MoveRefusal::Why why, std::string text = {}) { return {MoveRefusal{why, std::move(text), {}}}; }

TEST(Move, TwoPhotosShareOnePressInstantInTheOrderNamed) {
  MoveDir d;
  EXPECT_EQ(d.move({"b.jpg", "a.jpg"}, kNine), done(2, 5'000));
  EXPECT_EQ(d.bytes(),
            R"({"photo":"b.jpg","to":{"type":"issued","subject_id":9},"from":[],"at_ms":5000})"
            "\n"
            R"({"photo":"a.jpg","to":{"type":"issued","subject_id":9},"from":[{"type":"issued","subject_id":7}],"at_ms":5000})"
            "\n");
}

TEST(Move, APressIsAlwaysLaterThanThePhotosEarlierLines) {
  MoveDir d;
  EXPECT_EQ(d.move({"a.jpg"}, kNine), done(1, 5'000));
  EXPECT_EQ(d.move({"a.jpg"}, kSeven), done(1, 5'001)) << "the same millisecond";
  d.in.now_ms = 100;
  EXPECT_EQ(d.move({"b.jpg", "a.jpg"}), done(2, 5'002)) << "the clock went back";
  EXPECT_EQ(d.move({"b.jpg", "b.jpg"}), done(2, 5'003)) << "named twice, two lines";
  EXPECT_EQ(d.move({}), done(0, 100)) << "nothing named, nothing written";
  EXPECT_EQ(d.lines().size(), 6u);
  EXPECT_EQ(d.lines()[2].to, Decision::To{}) << "Remove Name";
}

// A group tap files "g.jpg" under the group read on person 5; the camera is calibrated by a screen.
TEST(Move, APhotoMovedToTheGroupItIsAlreadyFiledUnderKeepsItsOwnReading) {
  namespace fx = pexa_core::event::fixture;
  const std::int64_t tap = kDay + 9 * kHour;
  const std::int64_t body_offset = -3'597'900;  // camera B on the phone's time (+60 min), 2.1 s behind
  const std::string device = "phone-1";
  const struct {
    const char* name;
    std::string own_key;  // the key the names open now read the photo's own group to
    pexa_store::scan::GroupAnchor to;
  } cases[] = {
      {"the key pressed is the photo's own group", "K", {5, pexa_core::event::DimensionField::from("Class").value()}},
      {"another group", "L", {7, pexa_core::event::DimensionField::from("Class").value()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveDir d;
    PhotoIndex rows = pexa_store::scan::read_photos(d.dir).value();
    const std::int64_t s = tap - 600'000;
    add(rows, screen("0-screen.jpg", "B", s + 3'598'400, s, pexa_core::clock::session_code(device, d.in.job)));
    add(rows, row("g.jpg", "B", tap + 5'000 - body_offset));
    ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
    phone(d.in.journals, device, pexa_core::clock::session_code(device, d.in.job), 60);
    const std::vector<pexa_core::event::LogEvent> events = {fx::Ev(device, 1, fx::group(5, "Class"), tap, "op", d.in.job)};
    d.in.journals.log.arm = pexa_core::event::build_log(events);
    d.in.groups.emplace();
    (*d.in.groups)["K"] = assign::GroupAnchor{7, "Class"};
    d.in.lookups.names = NamesView{1, [own = c.own_key](const assign::GroupAnchor& a) {
                                     assign::GroupReadingDto::Resolved r;
                                     r.key = a.anchor == 5 ? own : "K";
                                     return assign::GroupReadingDto{r};
                                   }};
    EXPECT_EQ(d.move({"g.jpg"}, GroupKey{"K"}), done(1, 5'000));
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].to, Decision::To{c.to});
    EXPECT_EQ(d.lines()[0].from_group, (pexa_store::scan::GroupAnchor{5, pexa_core::event::DimensionField::from("Class").value()}));
  }
}

TEST(Move, RefusalsWriteNothing) {
  const struct {
    const char* name;
    std::function<void(MoveDir&)> arrange;
    std::vector<std::string> photos;
    Move::Target to;
    MoveRefusal refused;
  } cases[] = {
      {"no scan file", [](MoveDir& d) { fs::remove(d.dir / "scan.json"); }, {"a.jpg"}, kNine,
       {MoveRefusal::Why::NoFolder, {}, {}}},
      {"a group while no names are open", [](MoveDir&) {}, {"a.jpg"}, GroupKey{"g"},
       {MoveRefusal::Why::GroupGone, {}, {}}},
      {"a group no open list holds", [](MoveDir& d) { d.in.groups.emplace(); }, {"a.jpg"}, GroupKey{"g"},
       {MoveRefusal::Why::GroupGone, {}, {}}},
      {"a hidden photo, the first bad one named", [](MoveDir&) {}, {"a.jpg", "h.jpg", "x.jpg"}, kNine,
       {MoveRefusal::Why::NoSuchPhoto, "h.jpg", {}}},
      {"an unreadable hidden record", [](MoveDir& d) { put(d.dir / "hidden.jsonl", "no\n"); }, {"a.jpg"}, kNine,
       {MoveRefusal::Why::CouldNotBeRead, {}, {}}},
      {"an unreadable screens journal", [](MoveDir& d) { put(d.dir / "screens.jsonl", "no\n"); }, {"a.jpg"}, kNine,
       {MoveRefusal::Why::CouldNotBeRead, {}, {}}},
      {"a group no open list holds, before an unreadable index", [](MoveDir& d) { put(d.dir / "photos.jsonl", "no\n"); },
       {"a.jpg"}, GroupKey{"g"}, {MoveRefusal::Why::GroupGone, {}, {}}},
      {"an unreadable index, before a photo it would not hold", [](MoveDir& d) { put(d.dir / "photos.jsonl", "no\n"); },
       {"x.jpg"}, kNine, {MoveRefusal::Why::CouldNotBeRead, {}, {}}},
      {"a photo not indexed, before unreadable journals beside the index",
       [](MoveDir& d) {
         for (const char* f : {"screens.jsonl", "calibration.jsonl"}) put(d.dir / f, "no\n");
       },
       {"x.jpg"}, kNine, {MoveRefusal::Why::NoSuchPhoto, "x.jpg", {}}},
      {"one row not read for its code",
       [](MoveDir& d) {
         PhotoIndex rows = pexa_store::scan::read_photos(d.dir).value();
         rows["b.jpg"].tag = TagState::NotRead{};
         ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
       },
       {"a.jpg"}, kNine, {MoveRefusal::Why::CodesNotRead, {}, {1, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveDir d;
    c.arrange(d);
    EXPECT_EQ(d.move(c.photos, c.to), Moved{c.refused});
    EXPECT_EQ(d.bytes(), "");
  }
}

TEST(Move, CodesThatOnlyCountAsUnreadableDoNotRefuse) {
  MoveDir d;
  PhotoIndex rows = pexa_store::scan::read_photos(d.dir).value();
  rows["b.jpg"].tag = TagState::Unreadable{};
  ASSERT_TRUE(pexa_store::scan::write_photos(d.dir, rows).ok());
  EXPECT_EQ(d.move({"a.jpg"}, kNine), done(1, 5'000));
}

TEST(Move, AConfirmationOfAPhotoNoLongerDrawnUnderThatPersonAloneIsRefused) {
  MoveDir d;
  EXPECT_EQ(d.move({"both.jpg"}, kSeven, true), refusal(MoveRefusal::Why::Changed));
  EXPECT_EQ(d.move({"a.jpg"}, kNine, true), refusal(MoveRefusal::Why::Changed));
  EXPECT_EQ(d.bytes(), "");
  EXPECT_EQ(d.move({"a.jpg"}, kSeven, true), done(1, 5'000));
  EXPECT_EQ(d.lines().at(0).mark, Decision::Mark::Confirmed);
}

TEST(Move, AFailedWriteKeepsNoLineOfThePressAndSaysWhy) {
  MoveDir d;
  ASSERT_EQ(d.move({"a.jpg"}, kNine), done(1, 5'000));
  const std::string before = d.bytes();
  const int code = pexa_test::run_in_child([&] {
    pexa_test::limit_file_size(before.size() + 10);
    const Moved m = d.move({"a.jpg", "b.jpg"}, kSeven);
    const auto* r = std::get_if<MoveRefusal>(&m.arm);
    return r && r->why == MoveRefusal::Why::CouldNotBeKept && !r->text.empty() ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(d.bytes(), before);
}

TEST(Undo, ThePressThatStandsAndDecidedSomethingIsTakenBack) {
  using R = UndoRefusal;
  const struct {
    const char* name;
    std::function<std::int64_t(MoveDir&)> presses;  // answers the instant of the press to undo
    std::optional<R> refused;
    const char* photo = "a.jpg";
  } cases[] = {
      {"the last press", [](MoveDir& d) { return std::get<Moved::Done>(d.move({"a.jpg"}, kNine).arm).at_ms; },
       std::nullopt},
      {"a later move came after",
       [](MoveDir& d) {
         const auto at = std::get<Moved::Done>(d.move({"a.jpg"}, kNine).arm).at_ms;
         d.move({"a.jpg"}, kSeven);
         return at;
       },
       R::Superseded},
      {"made over a standing move",
       [](MoveDir& d) {
         d.move({"b.jpg"}, kNine);
         return std::get<Moved::Done>(d.move({"b.jpg"}, kSeven).arm).at_ms;
       },
       R::Superseded, "b.jpg"},
      {"a press that decided nothing",
       [](MoveDir& d) { return std::get<Moved::Done>(d.move({"a.jpg"}, kSeven).arm).at_ms; }, R::Superseded},
      {"a confirmation of the matcher's own filing",
       [](MoveDir& d) { return std::get<Moved::Done>(d.move({"a.jpg"}, kSeven, true).arm).at_ms; }, std::nullopt},
      {"Remove Name", [](MoveDir& d) { return std::get<Moved::Done>(d.move({"a.jpg"}).arm).at_ms; },
       R::TookTheNameOff},
      {"an instant of no press", [](MoveDir& d) { return std::get<Moved::Done>(d.move({"a.jpg"}, kNine).arm).at_ms + 1; },
       R::Superseded},
      {"moved, undone, moved again",
       [](MoveDir& d) {
         const auto at = std::get<Moved::Done>(d.move({"a.jpg"}, kNine).arm).at_ms;
         EXPECT_EQ(undo_move_blocking(d.dir, {"a.jpg", at}, 6'000), Undone{Undone::Done{}});
         d.in.now_ms = 7'000;
         return std::get<Moved::Done>(d.move({"a.jpg"}, kNine).arm).at_ms;
       },
       R::Superseded},
      {"made over a move that decided nothing",
       [](MoveDir& d) {
         d.move({"a.jpg"}, kSeven);
         return std::get<Moved::Done>(d.move({"a.jpg"}, kNine).arm).at_ms;
       },
       R::Superseded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveDir d;
    const std::int64_t at = c.presses(d);
    const std::string before = d.bytes();
    const Undone u = undo_move_blocking(d.dir, {c.photo, at}, 9'000);
    if (c.refused) {
      EXPECT_EQ(u, (Undone{Undone::Refused{*c.refused, {}}}));
      EXPECT_EQ(d.bytes(), before);
      continue;
    }
    ASSERT_EQ(u, Undone{Undone::Done{}});
    const auto all = d.lines();
    const auto& w = all.back();
    EXPECT_EQ(w.mark, Decision::Mark::Withdrawn);
    EXPECT_EQ(w.at_ms, 9'000);
    EXPECT_EQ(w.from, std::vector<SubjectRef>{std::get<SubjectRef>(w.to)});
    EXPECT_EQ(undo_move_blocking(d.dir, {"a.jpg", at}, 9'500), (Undone{Undone::Refused{R::Superseded, {}}}))
        << "a press is taken back once";
  }
}

TEST(Undo, NoFolderAndUnreadableDecisions) {
  MoveDir d;
  EXPECT_EQ(undo_move_blocking(d.dir, {"a.jpg", 1}, 2), (Undone{Undone::Refused{UndoRefusal::Superseded, {}}}))
      << "no decisions yet: no line names the photo";
  put(d.dir / "decisions.jsonl", "no\n");
  EXPECT_EQ(undo_move_blocking(d.dir, {"a.jpg", 1}, 2), (Undone{Undone::Refused{UndoRefusal::CouldNotBeRead, {}}}));
  fs::remove(d.dir / "scan.json");
  EXPECT_EQ(undo_move_blocking(d.dir, {"a.jpg", 1}, 2), (Undone{Undone::Refused{UndoRefusal::NoFolder, {}}}));
}

TEST(Move, Wire) {
  EXPECT_EQ(to_json(done(2, 7)).dump(), R"({"outcome":"moved","detail":{"count":2,"atMs":7}})");
  EXPECT_EQ(to_json(Moved{MoveRefusal{MoveRefusal::Why::CodesNotRead, {}, {1, 2, 3, 4}}}).dump(),
            R"({"outcome":"refused","detail":{"refusal":"codes-not-read","codes":{"notRead":1,"unresolved":2,"stale":3,"unreadable":4}}})");
  EXPECT_EQ(to_json(refusal(MoveRefusal::Why::NoSuchPhoto, "x")).dump(),
            R"({"outcome":"refused","detail":{"refusal":"no-such-photo","photo":"x"}})");
  EXPECT_EQ(to_json(Undone{Undone::Done{}}).dump(), R"({"outcome":"undone"})");
  EXPECT_EQ(to_json(Undone{Undone::Refused{UndoRefusal::CouldNotBeKept, "disk full"}}).dump(),
            R"({"outcome":"refused","detail":{"refusal":"could-not-be-kept","why":"disk full"}})");
}

}  // namespace
}  // namespace pexa_scan::moves

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/ledger/upload_file.hpp"
#include "store/ledger/upload_lines.hpp"

namespace pexa_store::upload_ledger {
namespace {

constexpr const char* kP1 = "11111111-1111-1111-1111-111111111111";
constexpr const char* kP2 = "22222222-2222-2222-2222-222222222222";

// Lines given with `{P1}`/`{P2}` for the two photo ids, one per entry, folded in order.
Record fold(const std::vector<std::string>& lines) {
  std::string bytes;
  for (std::string line : lines) {
    for (auto [from, to] : {std::pair{"{P1}", kP1}, std::pair{"{P2}", kP2}}) {
      for (auto at = line.find(from); at != std::string::npos; at = line.find(from)) line.replace(at, 4, to);
    }
    bytes += line + "\n";
  }
  auto r = fold_bytes(bytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? *r : Record{};
}

const std::string kBegun = R"({"at_ms":1,"kind":"begun","frames":2})";
const std::string kPlanned = R"({"at_ms":1,"kind":"planned","bytes":10})";
std::string sending(const std::string& album, const std::string& at, const std::string& replacing = "null",
                    const std::string& size = "5") {
  return R"({"at_ms":)" + at + R"(,"kind":"sending","frame":"F","album":)" + album +
         R"(,"name":"N","sha256":"s","sent":{"size":)" + size + R"(,"crc":1},"original":[6,2],"replacing":)" +
         replacing + "}";
}
std::string answered(const char* photo) {
  return std::string(R"({"at_ms":9,"kind":"answered","frame":"F","photo":")") + photo + "\"}";
}
std::string to_fix(const char* fix = R"("fix":"move","from":1,"to":2)") {
  return std::string(R"({"at_ms":9,"kind":"to-fix","frame":"F","photo":"{P1}","name":"N",)") + fix + "}";
}
const std::string kFixDone = R"({"at_ms":9,"kind":"fix-done","frame":"F","photo":"{P1}"})";
const std::string kFixSeen = R"({"at_ms":9,"kind":"fix-seen","frame":"F","photo":"{P1}"})";

TEST(UploadRecord, BegunAndPlannedRun) {
  auto r = fold({kBegun, kPlanned});
  auto s = r.snapshot();
  ASSERT_TRUE(s);
  EXPECT_TRUE(std::holds_alternative<Running>(s->arm));
  EXPECT_EQ(s->common.uploaded, 0u);
  EXPECT_EQ(s->common.planned_bytes, 10u);
  EXPECT_EQ(r.press, 1u);
  EXPECT_EQ(r.lines, 2u);
  EXPECT_FALSE(fold({}).snapshot());
}

TEST(UploadRecord, SendingsSettleAndAnswersMakeCopies) {
  // A second sending into another album settles the first into the unconfirmed list.
  auto r = fold({kBegun, sending("7", "100"), sending("8", "200"), answered("{P1}")});
  const FrameState& f = r.frame_states.at("F");
  ASSERT_EQ(f.unconfirmed.size(), 1u);
  EXPECT_EQ(f.unconfirmed[0], (Unconfirmed{"N", 7, 100}));
  ASSERT_TRUE(f.copy);
  EXPECT_EQ(f.copy->album, 8);
  EXPECT_EQ(r.albums.at(7).frames.count("F"), 1u);

  // A replacing sending never answered records the old copy's photo with its own size and CRC.
  auto rep = fold({kBegun, sending("7", "100"), answered("{P1}"), sending("7", "150", "\"{P2}\"", "42"),
                   sending("7", "160"), answered("{P2}")});
  ASSERT_EQ(rep.frame_states.at("F").replaced.size(), 1u);
  EXPECT_EQ(rep.frame_states.at("F").replaced[0], (Replaced{kP1, 42, 1, 150}));

  // An answer with nothing pending changes nothing, not even the photos.
  auto none = fold({kBegun, answered("{P1}")});
  EXPECT_TRUE(none.photos.empty());
  EXPECT_FALSE(none.frame_states.at("F").copy);
  auto failed = fold({kBegun, sending("7", "1"), R"({"at_ms":2,"kind":"failed","frame":"F"})", answered("{P1}")});
  EXPECT_FALSE(failed.frame_states.at("F").copy);
}

// The board's count of frames on the platform follows each copy made, made again, adopted and gone.
TEST(UploadRecord, TheUploadedCountFollowsCopiesAsTheyComeAndGo) {
  auto send = [](const std::string& frame) {
    return R"({"at_ms":2,"kind":"sending","frame":")" + frame +
           R"(","album":7,"name":"N","sha256":"s","sent":[5,1],"original":[6,2],"replacing":null})";
  };
  auto answer = [](const std::string& frame, const std::string& photo) {
    return R"({"at_ms":3,"kind":"answered","frame":")" + frame + R"(","photo":")" + photo + "\"}";
  };
  auto adopt = [](const std::string& frame, const std::string& photo) {
    return R"({"at_ms":4,"kind":"adopted","frame":")" + frame + R"(","album":7,"name":"N","photo":")" + photo +
           R"(","sha256":"s","sent":[1,2],"original":[1,2],"ours":false})";
  };
  auto gone = [](const std::string& frame, const std::string& photo) {
    return R"({"at_ms":5,"kind":"gone","frame":")" + frame + R"(","photo":")" + photo + "\"}";
  };
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::uint64_t uploaded;
  };
  const std::vector<Case> cases = {
      {"one answer", {send("F"), answer("F", "{P1}")}, 1},
      {"an answer with no sending", {answer("F", "{P1}")}, 0},
      {"answered again as another photo", {send("F"), answer("F", "{P1}"), send("F"), answer("F", "{P2}")}, 1},
      {"two frames", {send("F"), answer("F", "{P1}"), send("G"), answer("G", "{P2}")}, 2},
      {"adopted over its copy", {send("F"), answer("F", "{P1}"), adopt("F", "{P2}")}, 1},
      {"adopted beside an answer", {adopt("G", "{P2}"), send("F"), answer("F", "{P1}")}, 2},
      {"gone", {send("F"), answer("F", "{P1}"), gone("F", "{P1}")}, 0},
      {"another photo gone", {send("F"), answer("F", "{P1}"), gone("F", "{P2}")}, 1},
      {"gone twice", {adopt("F", "{P1}"), gone("F", "{P1}"), gone("F", "{P1}")}, 0},
      {"gone, then sent again", {send("F"), answer("F", "{P1}"), gone("F", "{P1}"), send("F"), answer("F", "{P2}")}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {kBegun};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const Record r = fold(lines);
    const auto s = r.snapshot();
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->common.uploaded, c.uploaded) << c.name;
    const auto copies = std::count_if(r.frame_states.begin(), r.frame_states.end(),
                                      [](const auto& f) { return f.second.copy.has_value(); });
    EXPECT_EQ(static_cast<std::uint64_t>(copies), c.uploaded) << c.name;
  }
}

// Where the copies are, asked of a record before its lines fold and kept as they do, is what the
// frame states they leave say: each frame under its copy's album and photo, and nowhere else.
TEST(UploadRecord, TheCopiesPlacesFollowEveryLineThatSetsMovesOrDropsACopy) {
  auto send = [](const std::string& frame, int album) {
    return R"({"at_ms":2,"kind":"sending","frame":")" + frame + R"(","album":)" + std::to_string(album) +
           R"(,"name":"N","sha256":"s","sent":[5,1],"original":[6,2],"replacing":null})";
  };
  auto answer = [](const std::string& frame, const std::string& photo) {
    return R"({"at_ms":3,"kind":"answered","frame":")" + frame + R"(","photo":")" + photo + "\"}";
  };
  auto adopt = [](const std::string& frame, const std::string& photo, int album) {
    return R"({"at_ms":4,"kind":"adopted","frame":")" + frame + R"(","album":)" + std::to_string(album) +
           R"(,"name":"N","photo":")" + photo + R"(","sha256":"s","sent":[1,2],"original":[1,2],"ours":false})";
  };
  auto gone = [](const std::string& frame, const std::string& photo) {
    return R"({"at_ms":5,"kind":"gone","frame":")" + frame + R"(","photo":")" + photo + "\"}";
  };
  auto moved = [](const std::string& frame, const std::string& photo, int album) {
    return R"({"at_ms":6,"kind":"moved","frame":")" + frame + R"(","photo":")" + photo + R"(","album":)" +
           std::to_string(album) + R"(,"name":"M"})";
  };
  using Places = std::map<std::string, std::pair<std::int64_t, std::string>>;  // frame -> album, photo
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    Places copies;
  };
  const std::vector<Case> cases = {
      {"answered", {send("F", 7), answer("F", kP1)}, {{"F", {7, kP1}}}},
      {"answered with nothing sent", {answer("F", kP1)}, {}},
      {"answered again as another photo into another album",
       {send("F", 7), answer("F", kP1), send("F", 8), answer("F", kP2)},
       {{"F", {8, kP2}}}},
      {"two frames, one photo", {send("F", 7), answer("F", kP1), adopt("G", kP1, 8)}, {{"F", {7, kP1}}, {"G", {8, kP1}}}},
      {"adopted over its copy", {send("F", 7), answer("F", kP1), adopt("F", kP2, 9)}, {{"F", {9, kP2}}}},
      {"moved", {send("F", 7), answer("F", kP1), moved("F", kP1, 8)}, {{"F", {8, kP1}}}},
      {"moved as a photo it no longer has", {send("F", 7), answer("F", kP1), moved("F", kP2, 8)}, {{"F", {7, kP1}}}},
      {"gone", {send("F", 7), answer("F", kP1), send("G", 7), answer("G", kP2), gone("F", kP1)}, {{"G", {7, kP2}}}},
      {"another photo gone", {send("F", 7), answer("F", kP1), gone("F", kP2)}, {{"F", {7, kP1}}}},
      {"gone, then adopted back", {adopt("F", kP1, 7), gone("F", kP1), adopt("F", kP1, 8)}, {{"F", {8, kP1}}}},
  };
  for (const auto& c : cases) {
    Record r = fold({kBegun});
    r.copy_places();
    for (const auto& line : c.lines) {
      auto row = parse_line(line);
      ASSERT_TRUE(row.ok()) << c.name << ": " << line;
      r.fold(*row);
    }
    Places held;
    for (const auto& [frame, state] : r.frame_states)
      if (state.copy) held.emplace(frame, std::pair{state.copy->album, state.copy->photo});
    EXPECT_EQ(held, c.copies) << c.name;
    // Every album and photo the lines named, asked of the places kept and of places made afresh
    // from the same frame states.
    Record fresh;
    fresh.frame_states = r.frame_states;
    for (Record* record : {&r, &fresh}) {
      const CopyPlaces& places = record->copy_places();
      for (std::int64_t album : {7, 8, 9}) {
        std::set<std::string> expected;
        for (const auto& [frame, at] : c.copies)
          if (at.first == album) expected.insert(frame);
        const auto* in = places.in_album(album);
        EXPECT_EQ(in ? *in : std::set<std::string>{}, expected) << c.name << ", album " << album;
      }
      for (const std::string photo : {kP1, kP2}) {
        std::set<std::string> expected;
        for (const auto& [frame, at] : c.copies)
          if (at.second == photo) expected.insert(frame);
        const auto* of = places.of_photo(photo);
        EXPECT_EQ(of ? *of : std::set<std::string>{}, expected) << c.name << ", photo " << photo;
      }
    }
  }
}

// An album's names hold each (frame, name) once, in the order first named, whatever the lines
// name again; the frame's own name is its latest.
TEST(UploadRecord, AlbumNamesOncePerFrameAndName) {
  auto r = fold({kBegun, sending("7", "100"), sending("7", "110"), sending("8", "120"), sending("7", "130")});
  using Names = std::vector<AlbumNames::Entry>;
  EXPECT_EQ(r.album_names.at(7).list(), (Names{{"F", "N"}}));
  EXPECT_EQ(r.album_names.at(8).list(), (Names{{"F", "N"}}));

  Record named;
  for (const auto& [frame, name] : std::vector<AlbumNames::Entry>{
           {"F", "a.jpg"}, {"G", "a.jpg"}, {"F", "b.jpg"}, {"F", "a.jpg"}, {"G", "a.jpg"}, {"H", "c.jpg"}})
    record_name(named, frame, 7, name, false);
  EXPECT_EQ(named.album_names.at(7).list(), (Names{{"F", "a.jpg"}, {"G", "a.jpg"}, {"F", "b.jpg"}, {"H", "c.jpg"}}));
  EXPECT_EQ(named.frame_states.at("F").named->name, "a.jpg");
}

// A run folds each round of its lines going on from the frame state the line before was about:
// whatever order the lines name their frames in (a pass's in key order, keys that sort "a/1",
// "a/10", "a/2", a frame named twice running, one between two the record holds, lines naming no
// frame), the record and the counts of lines by frame are those of each line folded on its own.
TEST(UploadRecord, AFoldGoingOnFromTheLastFramesStateAnswersAsEachLineFoldedAlone) {
  const auto event = [](Kind kind, const std::string& frame, std::int64_t album = 7) {
    Event e;
    e.kind = kind;
    e.frame = frame;
    e.album = album;
    e.name = frame + ".jpg";
    e.photo = kind == Kind::Answered || kind == Kind::Adopted ? "p-" + frame : "";
    e.sha256 = "s";
    e.sent = {5, 1};
    e.original = {6, 2};
    return e;
  };
  const auto named = [&](std::vector<std::string> frames) {
    std::vector<Event> out;
    for (const auto& f : frames) out.push_back(event(Kind::Named, f));
    return out;
  };
  Event spent;
  spent.kind = Kind::Spent;
  spent.bytes = 3;
  struct Case {
    const char* what;
    std::vector<std::string> held;  // frames the record holds a state for before the round
    std::vector<Event> round;
  };
  const std::vector<Case> cases = {
      {"named in key order", {}, named({"a/1", "a/10", "a/2", "b/1"})},
      {"named in reverse order", {}, named({"b/1", "a/2", "a/10", "a/1"})},
      {"named twice running, then an earlier frame", {}, named({"a/2", "a/2", "a/3", "a/1", "a/3"})},
      {"between and onto frames the record holds", {"a/1", "a/3", "a/5"}, named({"a/2", "a/3", "a/4", "a/6", "a/0"})},
      {"every kind that makes a state, and lines naming no frame",
       {"a/2"},
       {event(Kind::Sending, "a/1"), event(Kind::Answered, "a/1"), spent, event(Kind::Named, "a/2", 8),
        event(Kind::Failed, "a/3"), event(Kind::Refused, "a/4"), spent, event(Kind::Adopted, "a/2"),
        event(Kind::Sending, "a/0"), event(Kind::Named, "a/5")}},
  };
  for (const auto& c : cases) {
    Record alone;
    std::map<std::string, std::uint64_t> counted_alone;
    for (const auto& f : c.held) alone.fold(Row{1, event(Kind::Sending, f, 9)});
    Record going = alone;
    std::map<std::string, std::uint64_t> counted_going;
    for (const auto& e : c.round) {
      alone.fold(Row{2, e});
      if (!e.frame.empty()) ++counted_alone[e.frame];
    }
    auto near_state = going.frame_states.end();
    auto near_count = counted_going.end();
    for (const auto& e : c.round) {
      going.fold(e, 2, near_state);
      if (!e.frame.empty()) ++slot_near(counted_going, e.frame, near_count);
    }
    EXPECT_EQ(going, alone) << c.what;
    EXPECT_EQ(going.frame_states.size(), alone.frame_states.size()) << c.what;
    EXPECT_EQ(counted_going, counted_alone) << c.what;
  }
}

TEST(UploadRecord, FilingsFollowTheCopy) {
  const std::string filed = R"({"at_ms":9,"kind":"filed","frame":"F","photo":"{P1}","passwords":[3]})";
  const std::string due = R"({"at_ms":9,"kind":"read-back-due","frame":"F","photo":"{P1}"})";
  auto same = fold({kBegun, sending("7", "1"), answered("{P1}"), filed, due, sending("7", "2"), answered("{P1}")});
  EXPECT_EQ(same.frame_states.at("F").filed, (std::set<std::int64_t>{3}));
  EXPECT_TRUE(same.frame_states.at("F").read_back_due);
  auto other = fold({kBegun, sending("7", "1"), answered("{P1}"), filed, due, sending("7", "2"), answered("{P2}")});
  EXPECT_TRUE(other.frame_states.at("F").filed.empty());
  EXPECT_FALSE(other.frame_states.at("F").read_back_due);
  // Filed for another photo, or a read-back with an empty list.
  auto wrong = fold({kBegun, sending("7", "1"), answered("{P2}"), filed});
  EXPECT_TRUE(wrong.frame_states.at("F").filed.empty());
  auto emptied = fold({kBegun, sending("7", "1"), answered("{P1}"), filed,
                       R"({"at_ms":9,"kind":"read-back","frame":"F","photo":"{P1}","passwords":[]})"});
  EXPECT_TRUE(emptied.frame_states.at("F").filed.empty());
  // Stored only when the sent bytes match the copy's.
  auto stored = fold({kBegun, sending("7", "1"), answered("{P1}"),
                      R"({"at_ms":9,"kind":"stored","frame":"F","photo":"{P1}","sent":[5,2],"stored":[5,1]})"});
  EXPECT_FALSE(stored.frame_states.at("F").copy->stored);
}

TEST(UploadRecord, StopsEndsAndClears) {
  const std::string stop1 = R"({"at_ms":5,"kind":"stopped","remedy":{"remedy":"try-later"},"cause":{"cause":"unreachable"}})";
  const std::string stop2 = R"({"at_ms":6,"kind":"stopped","remedy":{"remedy":"sign-in-again"},"cause":{"cause":"login-refused"}})";
  const std::string ended = R"({"at_ms":7,"kind":"ended","how":"read-back"})";
  auto stopped = fold({kBegun, stop1, stop2});
  auto s = stopped.snapshot();
  ASSERT_TRUE(std::holds_alternative<Stopped>(s->arm));
  EXPECT_EQ(std::get<Stopped>(s->arm).at_ms, 6);
  EXPECT_FALSE(fold({kBegun, ended, stop1}).stop);
  auto cleared = fold({kBegun, ended, R"({"at_ms":8,"kind":"cleared"})"});
  EXPECT_TRUE(cleared.cleared);
  EXPECT_FALSE(fold({kBegun, ended, R"({"at_ms":8,"kind":"cleared"})", kBegun}).cleared);

  Record r;
  r.press = 4294967295u;
  r.apply(parse_line(kBegun)->event, 1);
  EXPECT_EQ(r.press, 4294967295u);
}

TEST(UploadRecord, EndedFailedLists) {
  const std::string disc_a = R"({"at_ms":7,"kind":"ended","how":"discarded","failed":["A"],"failures":[{"frame":"A","why":{"failure":"unplaced"}}]})";
  const std::string disc_b = R"({"at_ms":8,"kind":"ended","how":"discarded","failed":["B"]})";
  const std::string back_c = R"({"at_ms":9,"kind":"ended","how":"read-back","failed":["C"],"failures":[{"frame":"C","why":{"failure":"refused","status":500}}]})";
  EXPECT_EQ(fold({kBegun, disc_a, kBegun, disc_b}).failed, (std::vector<std::string>{"A", "B"}));
  auto replaced = fold({kBegun, disc_a, kBegun, back_c});
  EXPECT_EQ(replaced.failed, (std::vector<std::string>{"C"}));
  auto s = replaced.snapshot();
  auto& end = std::get<Ended>(s->arm);
  ASSERT_EQ(end.not_on_platform.size(), 1u);
  EXPECT_EQ(end.ended_at_ms, 9);
  // A frame without an explanation or a refusal is shown without a reason.
  auto bare = fold({kBegun, disc_b}).snapshot();
  EXPECT_FALSE(std::get<Discarded>(bare->arm).failed[0].why);

  // A failed frame whose copy has an open fix is left out unless its bytes were not sent.
  const std::string f_failed = R"({"at_ms":9,"kind":"ended","how":"read-back","failed":["F"]})";
  const std::string f_not_sent = R"({"at_ms":9,"kind":"ended","how":"read-back","failed":["F"],"failures":[{"frame":"F","why":{"failure":"not-sent","refusal":"unreadable"}}]})";
  EXPECT_TRUE(fold({kBegun, sending("7", "1"), answered("{P1}"), to_fix(), f_failed}).failed.empty());
  EXPECT_EQ(fold({kBegun, sending("7", "1"), answered("{P1}"), to_fix(), f_not_sent}).failed.size(), 1u);
  // On the platform: the failed frame has a copy.
  auto on = fold({kBegun, sending("7", "1"), answered("{P1}"), f_failed}).snapshot();
  EXPECT_EQ(std::get<Ended>(on->arm).on_platform.size(), 1u);
}

TEST(UploadRecord, FixesOpenDoneAndSeen) {
  auto again = fold({kBegun, to_fix(), kBegun, to_fix()});
  ASSERT_EQ(again.open_fixes.size(), 1u);
  EXPECT_EQ(again.open_fixes[0].since_line, 1u);
  auto reopened = fold({kBegun, to_fix(), kFixDone, to_fix()});
  EXPECT_EQ(reopened.open_fixes.size(), 1u);
  EXPECT_TRUE(reopened.done_fixes.empty());
  EXPECT_EQ(reopened.open_fixes[0].since_line, 1u);

  // A done delete for "in another album" does not ask for a read-back; a move does.
  auto moved = fold({kBegun, sending("7", "1"), answered("{P1}"), to_fix(R"("fix":"delete","why":"in-another-album")"), kFixDone});
  EXPECT_FALSE(moved.frame_states.at("F").read_back_due);
  auto move = fold({kBegun, sending("7", "1"), answered("{P1}"), to_fix(), kFixDone});
  EXPECT_TRUE(move.frame_states.at("F").read_back_due);

  // Seen pairs: only for done fixes; the next press drops exactly those.
  EXPECT_TRUE(fold({kBegun, to_fix(), kFixSeen}).seen.empty());
  auto seen = fold({kBegun, to_fix(), kFixDone, kFixSeen});
  EXPECT_EQ(seen.seen.size(), 1u);
  auto next = fold({kBegun, to_fix(), kFixDone, kFixSeen, kBegun});
  EXPECT_TRUE(next.done_fixes.empty());
  EXPECT_TRUE(next.seen.empty());
  EXPECT_EQ(fold({kBegun, to_fix(), kFixDone, kBegun}).done_fixes.size(), 1u);
  EXPECT_TRUE(fold({kBegun, to_fix(R"("fix":"maybe-duplicate")")}).photos_to_fix.empty());
}


// Adoptions, names, albums, moves, gone photos, refusals and what a press forgets.
TEST(UploadRecord, AdoptionsNamesAndWhatANewPressForgets) {
  const std::string adopt_same = R"({"at_ms":20,"kind":"adopted","frame":"F","album":7,"name":"N","photo":"{P2}","sha256":"t","sent":[3,4],"original":[5,6],"ours":true})";
  const std::string adopt_other = R"({"at_ms":20,"kind":"adopted","frame":"F","album":9,"name":"M","photo":"{P2}","sha256":"t","sent":[3,4],"original":[5,6]})";
  // Adopted over a pending sending with the same album and name: not settled.
  auto a = fold({kBegun, sending("7", "100"), adopt_same});
  const auto& fa = a.frame_states.at("F");
  EXPECT_TRUE(fa.unconfirmed.empty());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fa.pending));
  ASSERT_TRUE(fa.copy);
  EXPECT_FALSE(fa.copy->adopted);  // ours
  EXPECT_TRUE(fa.read_back_due);
  EXPECT_EQ(a.photos.count(kP2), 1u);
  // Adopted elsewhere: the pending sending settles into the unconfirmed list.
  auto b = fold({kBegun, sending("7", "100"), adopt_other});
  const auto& fb = b.frame_states.at("F");
  EXPECT_EQ(fb.unconfirmed, (std::vector<Unconfirmed>{{"N", 7, 100}}));
  EXPECT_TRUE(fb.copy->adopted);
  EXPECT_EQ(fb.named, (Named{"M", 9, true}));
  // A named line drops unconfirmed entries with its album and name; the name keeps "sent" when same.
  auto c = fold({kBegun, sending("7", "100"), sending("8", "200"), R"({"at_ms":30,"kind":"named","frame":"F","album":7,"name":"N"})"});
  EXPECT_TRUE(c.frame_states.at("F").unconfirmed.empty());
  EXPECT_EQ(c.frame_states.at("F").named, (Named{"N", 7, false}));
  auto c2 = fold({kBegun, sending("7", "100"), R"({"at_ms":30,"kind":"named","frame":"F","album":7,"name":"N"})"});
  EXPECT_EQ(c2.frame_states.at("F").named, (Named{"N", 7, true}));
  // Albums: name and largest order from sendings replacing nothing.
  auto d = fold({kBegun,
                 R"({"at_ms":2,"kind":"sending","frame":"F","album":7,"name":"N","sha256":"s","sent":[1,1],"original":[1,1],"replacing":null,"order":5,"album_name":"A"})",
                 R"({"at_ms":2,"kind":"sending","frame":"G","album":7,"name":"N","sha256":"s","sent":[1,1],"original":[1,1],"replacing":null,"order":3,"album_name":"B"})",
                 R"({"at_ms":2,"kind":"sending","frame":"H","album":7,"name":"N","sha256":"s","sent":[1,1],"original":[1,1],"replacing":"{P1}","order":9,"album_name":"C"})"});
  EXPECT_EQ(d.albums.at(7), (AlbumEntry{"B", {"F", "G"}, 5}));
  // Moved: the copy's album and name; adopted is set, never cleared.
  auto e = fold({kBegun, adopt_other, R"({"at_ms":9,"kind":"moved","frame":"F","photo":"{P2}","album":11,"name":"Q"})"});
  EXPECT_EQ(e.frame_states.at("F").copy->album, 11);
  EXPECT_EQ(e.frame_states.at("F").copy->name, "Q");
  EXPECT_TRUE(e.frame_states.at("F").copy->adopted);
  EXPECT_EQ(e.frame_states.at("F").named, (Named{"Q", 11, true}));
  // Gone keeps the copy; a later answer of that photo takes it out of gone.
  auto g = fold({kBegun, sending("7", "1"), answered("{P1}"), to_fix(), R"({"at_ms":9,"kind":"gone","frame":"F","photo":"{P1}"})"});
  EXPECT_TRUE(g.open_fixes.empty());
  EXPECT_EQ(g.gone.count(kP1), 1u);
  EXPECT_FALSE(g.frame_states.at("F").copy);
  auto g2 = fold({kBegun, sending("7", "1"), answered("{P1}"), R"({"at_ms":9,"kind":"gone","frame":"F","photo":"{P1}"})", sending("7", "2"), answered("{P1}")});
  EXPECT_TRUE(g2.gone.empty());
  // A refusal, shown as not-sent with its reason, and cleared by a later sending.
  auto r = fold({kBegun, R"({"at_ms":9,"kind":"refused","frame":"F","sha256":"s","why":"code-remains"})",
                 R"({"at_ms":10,"kind":"ended","how":"discarded","failed":["F"]})"});
  auto rs = r.snapshot();
  const auto& df = std::get<Discarded>(rs->arm);
  ASSERT_EQ(df.failed.size(), 1u);
  ASSERT_TRUE(df.failed[0].why);
  EXPECT_EQ(df.failed[0].why->arm, FailedWhy::Arm::NotSent);
  EXPECT_EQ(df.failed[0].why->refusal, Refusal::CodeRemains);
  EXPECT_EQ(df.ended_at_ms, 10);
  EXPECT_TRUE(r.discarded);
  EXPECT_FALSE(fold({kBegun, R"({"at_ms":9,"kind":"refused","frame":"F","sha256":"s","why":"code-remains"})", sending("7", "1")}).frame_states.at("F").refused);
  // Begun forgets the plan, the let-go and the end of the earlier press.
  auto n = fold({kBegun, kPlanned, R"({"at_ms":10,"kind":"ended","how":"read-back"})", R"({"at_ms":10,"kind":"let-go","to_fix":1,"failed":2})", R"({"at_ms":1,"kind":"begun"})"});
  EXPECT_FALSE(n.planned_bytes);
  EXPECT_FALSE(n.frames);
  EXPECT_FALSE(n.ended_at_ms);
  EXPECT_EQ(n.let_go, (LetGoCounts{0, 0}));
  EXPECT_FALSE(n.discarded);
  // Spent saturates.
  auto sp = fold({R"({"at_ms":1,"kind":"spent","bytes":18446744073709551615,"active_ms":1})", R"({"at_ms":1,"kind":"spent","bytes":5,"active_ms":2})"});
  EXPECT_EQ(sp.spent_bytes, 18446744073709551615ull);
  EXPECT_EQ(sp.active_ms, 3u);
  // Unplaced with a copy is not on the platform.
  auto u = fold({kBegun, sending("7", "1"), answered("{P1}"),
                 R"({"at_ms":9,"kind":"ended","how":"read-back","failed":["F"],"failures":[{"frame":"F","why":{"failure":"unplaced"}}]})"});
  EXPECT_EQ(std::get<Ended>(u.snapshot()->arm).not_on_platform.size(), 1u);
  // A failures entry only for a kept frame.
  auto k = fold({kBegun, R"({"at_ms":9,"kind":"ended","how":"read-back","failed":["F"],"failures":[{"frame":"G","why":{"failure":"unplaced"}}]})"});
  EXPECT_TRUE(k.failures.empty());
  EXPECT_EQ(k.failed, (std::vector<std::string>{"F"}));
  // Passwords: replaced, never emptied.
  auto pw = fold({kBegun, R"({"at_ms":1,"kind":"planned","bytes":1,"subjects":[{"password":1,"subject":2}]})", kBegun,
                  R"({"at_ms":1,"kind":"planned","bytes":1,"subjects":[{"password":1,"subject":3},{"password":4,"subject":5}]})"});
  EXPECT_EQ(pw.passwords, (std::map<std::int64_t, std::int64_t>{{1, 3}, {4, 5}}));
  // Mismatch flagged even without a copy.
  auto mm = fold({kBegun, R"({"at_ms":9,"kind":"read-back-due","frame":"F","photo":"{P1}","mismatch":true})"});
  EXPECT_EQ(mm.mismatched.count(kP1), 1u);
  // Since_line from a done fix when no open fix.
  auto sl = fold({kBegun, kPlanned, to_fix(), kFixDone, to_fix()});
  EXPECT_EQ(sl.open_fixes.at(0).since_line, 2u);
}
}  // namespace
}  // namespace pexa_store::upload_ledger

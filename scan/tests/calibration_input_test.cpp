// The calibration inputs' blocking steps over a scan directory made in code: the lines each keeps,
// byte for byte; the order of their refusals; the offsets they answer; the standing choice.
#include "scan/calibration_input.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/support/forked.hpp"

namespace pexa_scan::calibration_input {
namespace {

namespace fs = std::filesystem;
namespace json = pexa_core::json;
using namespace pexa_scan::testing;
using pexa_photo::screen::ScreenReading;
using Why = Refusal::Why;

constexpr std::int64_t kAt = 1'800'000'000'000;

// "a.jpg" and "b.jpg" of body B, "h.jpg" hidden, "bad.jpg" without metadata; phone "p" (session
// 0001, zone +60, a pass at 10:00 UTC) and phone "q" (session 0002, no zone, no pass).
struct InputDir {
  pexa_platform::testing::TempDir tmp;
  fs::path dir = tmp.path();
  DeviceJournals journals;
  PhotoIndex rows;
  // The screen each photo reads to through the harder reading; a photo named in `no_large`
  // gives no large source.
  std::map<std::string, ScreenReading> screens;
  std::set<std::string> no_large;

  InputDir() {
    EXPECT_TRUE(pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound("/shoot", kDay)));
    add(rows, row("a.jpg", "B", kDay + 10 * kHour));
    add(rows, row("b.jpg", "B", kDay + 10 * kHour + 5'000));
    add(rows, row("h.jpg", "B", kDay + 10 * kHour + 9'000));
    add(rows, unreadable("bad.jpg"));
    write_rows();
    EXPECT_TRUE(pexa_store::scan::append_hidden(dir, {{"h.jpg", true, 1}}));
    phone(journals, "p", "0001", 60, kDay + 10 * kHour);
    phone(journals, "q", "0002", std::nullopt);
  }
  void write_rows() { EXPECT_TRUE(pexa_store::scan::write_photos(dir, rows).ok()); }

  Picker picker() const {
    Picker p;
    p.large = [this](const fs::path&, const pexa_store::scan::ScanFile&, const PhotoRow& row) -> std::optional<std::string> {
      if (no_large.contains(row.id) || !row.meta.ok()) return std::nullopt;
      return row.id;
    };
    p.decode = [this](std::string_view large) -> std::optional<ScreenReading> {
      const auto s = screens.find(std::string(large));
      if (s == screens.end()) return std::nullopt;
      return s->second;
    };
    return p;
  }
  std::string file(std::string_view name) const { return slurp(dir / name).value_or(""); }
  std::string calibration() const { return file("calibration.jsonl"); }
  std::string screens_file() const { return file("screens.jsonl"); }

  Tried try_photo(const std::string& photo) { return calibration_input::try_photo(dir, journals, photo, kAt, picker()); }
  ReadByEye by_eye(const std::string& photo, const std::string& device, const std::string& text) {
    return read_by_eye(dir, journals, photo, device, text, kAt);
  }
  SetPhotos set(std::vector<std::string> photos, std::string device = "p", std::int64_t pass = kDay + 11 * kHour) {
    return set_photos(dir, journals, SetRequest{"B", std::move(device), pass, std::move(photos)}, kAt, picker());
  }
};

ScreenReading reading(std::int64_t at_ms, std::string session) {
  return ScreenReading{std::move(session), at_ms, 0, 1, pexa_photo::screen::Rung::Ladder};
}

Refusal refused(Why why) { return Refusal{why, {}}; }

template <class T>
const Refusal* refusal_of(const T& answer) {
  return std::get_if<Refusal>(&answer.arm);
}

TEST(CalibrationInput, LinesAreKeptByteForByte) {
  InputDir d;
  d.screens["a.jpg"] = reading(kDay + 9 * kHour + 2'000, "0001");
  ASSERT_TRUE(std::holds_alternative<Tried::Decoded>(d.try_photo("a.jpg").arm));
  ASSERT_TRUE(std::holds_alternative<Tried::StillUndecoded>(d.try_photo("b.jpg").arm));
  ASSERT_TRUE(std::holds_alternative<Designated::Kept>(designate(d.dir, "h.jpg", kAt).arm));
  ASSERT_TRUE(std::holds_alternative<ReadByEye::Kept>(d.by_eye("b.jpg", "p", "11:00:07").arm));
  EXPECT_EQ(d.calibration(),
            R"({"input":"picked","photo":"a.jpg","decoded":[1773133202000,"0001"],"at_ms":1800000000000})"
            "\n"
            R"({"input":"picked","photo":"b.jpg","decoded":null,"at_ms":1800000000000})"
            "\n"
            R"({"input":"designated","photo":"h.jpg","at_ms":1800000000000})"
            "\n"
            R"({"input":"typed","photo":"b.jpg","device":"p","hh_mm_ss":"11:00:07","at_ms":1800000000000})"
            "\n");
  EXPECT_EQ(d.screens_file(),
            R"({"line":"seen","session":"0001","body":"B","shot_at_ms":1773136800000,"at_ms":1800000000000})"
            "\n");
}

TEST(CalibrationInput, TheWorkedExampleAndTheDayAround) {
  InputDir d;
  // 10:00:00.000 on the camera, 10:00:05 read off a phone whose pass carries +60 minutes.
  const auto kept = d.by_eye("a.jpg", "p", "10:00:05");
  EXPECT_EQ(json::compact(to_json(kept)), R"({"outcome":"kept","detail":{"offsetMs":5500}})");

  d.journals.zones["q"] = 0;
  const struct {
    std::int64_t shot;
    const char* text;
    std::int64_t offset;
  } cases[] = {
      {kDay + 24 * kHour - 10'000, "00:00:10", 20'500},  // the next day
      {kDay + 10'000, "23:59:50", -19'500},               // the day before
      {kDay, "12:00:00", 12 * kHour + 500},               // twelve hours on stays on the day
  };
  for (const auto& c : cases) {
    d.rows.insert_or_assign("a.jpg", row("a.jpg", "B", c.shot));
    d.write_rows();
    const auto r = d.by_eye("a.jpg", "q", c.text);
    ASSERT_TRUE(std::holds_alternative<ReadByEye::Kept>(r.arm)) << c.text;
    EXPECT_EQ(std::get<ReadByEye::Kept>(r.arm).offset_ms, c.offset) << c.text;
  }
}

TEST(CalibrationInput, RefusalsComeInOrderAndKeepNothing) {
  const struct {
    const char* name;
    std::function<void(InputDir&)> arrange;
    std::function<Why(InputDir&)> press;
    Why want;
  } cases[] = {
      {"no scan file, even with an unreadable index",
       [](InputDir& d) {
         fs::remove(d.dir / "scan.json");
         put(d.dir / "photos.jsonl", "{\n");
       },
       [](InputDir& d) { return refusal_of(designate(d.dir, "a.jpg", kAt))->why; }, Why::NoFolder},
      {"an unreadable hidden record", [](InputDir& d) { put(d.dir / "hidden.jsonl", "nope\n"); },
       [](InputDir& d) { return refusal_of(d.try_photo("a.jpg"))->why; }, Why::CouldNotBeRead},
      {"not in the index", [](InputDir&) {},
       [](InputDir& d) { return refusal_of(d.by_eye("zz.jpg", "p", "10:00:00"))->why; }, Why::NoSuchPhoto},
      {"a calibration journal a line of which will not read",
       [](InputDir& d) { put(d.dir / "calibration.jsonl", "{\"input\":\"nope\"}\n"); },
       [](InputDir& d) { return refusal_of(designate(d.dir, "a.jpg", kAt))->why; }, Why::CouldNotBeRead},
      {"a screens journal that will not read refuses a try",
       [](InputDir& d) { put(d.dir / "screens.jsonl", "x\n"); },
       [](InputDir& d) { return refusal_of(d.try_photo("a.jpg"))->why; }, Why::CouldNotBeRead},
      {"no metadata to read by eye", [](InputDir&) {},
       [](InputDir& d) { return refusal_of(d.by_eye("bad.jpg", "p", "10:00:00"))->why; }, Why::CouldNotBeRead},
      {"no large source to try", [](InputDir& d) { d.no_large.insert("a.jpg"); },
       [](InputDir& d) { return refusal_of(d.try_photo("a.jpg"))->why; }, Why::CouldNotBeRead},
      {"a device with no journal here", [](InputDir&) {},
       [](InputDir& d) { return refusal_of(d.by_eye("a.jpg", "elsewhere", "10:00:00"))->why; },
       Why::NotAPhoneOnThisJob},
      {"a phone with no zone anywhere", [](InputDir&) {},
       [](InputDir& d) { return refusal_of(d.by_eye("a.jpg", "q", "10:00:00"))->why; }, Why::ZoneUnknown},
      {"set with an unreadable screens journal", [](InputDir& d) { put(d.dir / "screens.jsonl", "x\n"); },
       [](InputDir& d) { return refusal_of(d.set({"a.jpg"}))->why; }, Why::CouldNotBeRead},
  };
  for (const auto& c : cases) {
    InputDir d;
    c.arrange(d);
    const std::string calibration = d.calibration(), screens = d.screens_file();
    EXPECT_EQ(c.press(d), c.want) << c.name;
    EXPECT_EQ(d.calibration(), calibration) << c.name;
    EXPECT_EQ(d.screens_file(), screens) << c.name;
  }
}

TEST(CalibrationInput, AHiddenPhotoTakesInputsLikeAnyOther) {
  InputDir d;
  d.screens["h.jpg"] = reading(kDay + 9 * kHour + 9'000, "0001");
  EXPECT_TRUE(std::holds_alternative<Tried::Decoded>(d.try_photo("h.jpg").arm));
  EXPECT_TRUE(std::holds_alternative<ReadByEye::Kept>(d.by_eye("h.jpg", "p", "10:00:09").arm));
  EXPECT_TRUE(std::holds_alternative<Designated::Kept>(designate(d.dir, "bad.jpg", kAt).arm));
}

TEST(CalibrationInput, ATryAnswersTheOffsetOfItsPhoneOrNull) {
  InputDir d;
  d.screens["a.jpg"] = reading(kDay + 9 * kHour + 2'000, "0001");
  d.screens["b.jpg"] = reading(kDay + 9 * kHour, "0999");
  EXPECT_EQ(json::compact(to_json(d.try_photo("a.jpg"))),
            R"({"outcome":"decoded","detail":{"epochMs":1773133202000,"session":"0001","offsetMs":2500}})");
  // A phone that is not on this job: both lines are kept all the same.
  EXPECT_EQ(json::compact(to_json(d.try_photo("b.jpg"))),
            R"({"outcome":"decoded","detail":{"epochMs":1773133200000,"session":"0999","offsetMs":null}})");
  const std::string seen = d.screens_file();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 2);
}

TEST(CalibrationInput, TheScreenOffsetTakesTheZoneOfThePassNearestTheScreen) {
  PhotoIndex rows;
  add(rows, row("a", "B", kDay));
  DeviceJournals j;
  phone(j, "p", "0001", 120, kDay - kHour);
  j.passes.push_back({"p", std::nullopt, kDay + kHour, day_of(kDay + kHour), 60});
  phone(j, "n", "0002", 30, kDay);
  j.passes.back().zone.reset();
  phone(j, "z", "0003", 45);
  const struct {
    const char* session;
    std::int64_t screen;
    std::optional<std::int64_t> offset;
  } cases[] = {
      {"0001", kDay - 30 * 60'000, -30 * 60'000 + 500 + 120 * 60'000},
      {"0001", kDay + 30 * 60'000, 30 * 60'000 + 500 + 60 * 60'000},
      // Exactly halfway once the half second is added: the earlier pass.
      {"0001", kDay - 500, 0 + 120 * 60'000},
      {"0002", kDay, 500},                    // the pass has no zone: 0, not the phone's
      {"0003", kDay, 500 + 45 * 60'000},     // no pass: the phone's zone
      {"0999", kDay, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screen_offset(rows, j, "a", c.screen, c.session), c.offset) << c.session << " " << c.screen;
  EXPECT_EQ(screen_offset(rows, j, "gone", kDay, "0001"), std::nullopt);
}

TEST(CalibrationInput, DismissingKeepsOneLineThenHoldsNothing) {
  InputDir d;
  d.rows.insert_or_assign("s.jpg", screen("s.jpg", "B", kDay + 9 * kHour, kDay + 9 * kHour, "0777"));
  d.rows.insert_or_assign("mine.jpg", screen("mine.jpg", "B", kDay + 9 * kHour, kDay + 9 * kHour, "0001"));
  d.write_rows();
  EXPECT_TRUE(std::holds_alternative<ScreenDismissed::HoldsNothing>(dismiss_screen(d.dir, d.journals, "0001", kAt).arm));
  EXPECT_TRUE(std::holds_alternative<ScreenDismissed::HoldsNothing>(dismiss_screen(d.dir, d.journals, "x", kAt).arm));
  EXPECT_TRUE(std::holds_alternative<ScreenDismissed::Kept>(dismiss_screen(d.dir, d.journals, "0777", kAt).arm));
  EXPECT_TRUE(std::holds_alternative<ScreenDismissed::HoldsNothing>(dismiss_screen(d.dir, d.journals, "0777", kAt).arm));
  EXPECT_EQ(d.screens_file(), R"({"line":"dismissed","session":"0777","at_ms":1800000000000})"
                              "\n");
  // A seen line alone holds, after its photo has left the folder.
  put(d.dir / "screens.jsonl", R"({"line":"seen","session":"0888","body":"B","shot_at_ms":1,"at_ms":1})"
                               "\n");
  EXPECT_TRUE(std::holds_alternative<ScreenDismissed::Kept>(dismiss_screen(d.dir, d.journals, "0888", kAt).arm));
}

// A journal that will not read refuses a dismissal, a torn last line does not, and a hidden
// photo's screen still holds.
TEST(CalibrationInput, DismissingReadsEveryJournalAndTheWholeIndex) {
  InputDir d;
  d.rows.insert_or_assign("s.jpg", screen("s.jpg", "B", kDay + 9 * kHour, kDay + 9 * kHour, "0777"));
  d.write_rows();
  const auto dismissed = [&] { return json::compact(to_json(dismiss_screen(d.dir, d.journals, "0777", kAt))); };
  const std::string unread = R"({"outcome":"refused","detail":{"refusal":"could-not-be-read"}})";
  put(d.dir / "calibration.jsonl", "no\n");
  EXPECT_EQ(dismissed(), unread);
  fs::remove(d.dir / "calibration.jsonl");
  put(d.dir / "screens.jsonl", "{\"line\":\"dismissed\",\"session\":\"0777\",\"at_ms\":1}\nno");
  EXPECT_EQ(dismissed(), R"({"outcome":"holds-nothing"})");
  put(d.dir / "screens.jsonl", "no\n");
  EXPECT_EQ(dismissed(), unread);
  // A hidden photo's screen still holds its camera.
  put(d.dir / "screens.jsonl", "");
  EXPECT_TRUE(pexa_store::scan::append_hidden(d.dir, {{"s.jpg", true, 2}}));
  EXPECT_EQ(dismissed(), R"({"outcome":"kept"})");
}

TEST(CalibrationInput, SettingPhotosChangesOnlyWhatDiffers) {
  InputDir d;
  d.screens["a.jpg"] = reading(kDay + 10 * kHour + 1'000, "0001");
  // b.jpg reads nothing: designated, nearest p's pass.
  const auto first = d.set({"a.jpg", "b.jpg", "a.jpg", "zz.jpg"});
  EXPECT_EQ(json::compact(to_json(first)),
            R"({"outcome":"set","detail":{"outcomes":[)"
            R"({"photo":"a.jpg","outcome":{"outcome":"decoded","detail":{"epochMs":1773136801000,"session":"0001"}}},)"
            R"({"photo":"b.jpg","outcome":{"outcome":"designated"}},)"
            R"({"photo":"zz.jpg","outcome":{"outcome":"refused","detail":{"refusal":"no-such-photo"}}}]}})");
  const std::string kept = d.calibration();
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2);

  // The same set again changes nothing and writes nothing.
  EXPECT_EQ(json::compact(to_json(d.set({"b.jpg", "a.jpg"}))), R"({"outcome":"set","detail":{"outcomes":[]}})");
  EXPECT_EQ(d.calibration(), kept);

  // One added, one taken away: the added first, then the one set aside.
  const auto swap = d.set({"a.jpg", "h.jpg"});
  ASSERT_EQ(std::get<SetPhotos::Set>(swap.arm).outcomes.size(), 2u);
  EXPECT_EQ(std::get<SetPhotos::Set>(swap.arm).outcomes[0].photo, "h.jpg");
  EXPECT_EQ(std::get<SetPhotos::Set>(swap.arm).outcomes[1],
            (ChosenPhoto{"b.jpg", ChosenPhoto::Excluded{}}));
  // An empty list sets every standing photo aside, in id order.
  const auto none = d.set({});
  const auto& aside = std::get<SetPhotos::Set>(none.arm).outcomes;
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(aside[0], (ChosenPhoto{"a.jpg", ChosenPhoto::Excluded{}}));
  EXPECT_EQ(aside[1], (ChosenPhoto{"h.jpg", ChosenPhoto::Excluded{}}));
  EXPECT_EQ(json::compact(to_json(d.set({}))), R"({"outcome":"set","detail":{"outcomes":[]}})");
}

TEST(CalibrationInput, ThePassIsNamedByItsMarkInTheDisplayCoordinate) {
  DeviceJournals j;
  phone(j, "p", "0001", 60, kDay);
  phone(j, "q", "0002", std::nullopt, kDay);
  EXPECT_EQ(named_pass(j.passes, "p", kDay + kHour), 0u);
  EXPECT_EQ(named_pass(j.passes, "p", kDay), std::nullopt);
  EXPECT_EQ(named_pass(j.passes, "q", kDay), 1u);

  // With no pass named: readings without a pass, and designated photos only when the job has
  // no pass at all.
  PhotoIndex rows;
  add(rows, row("d", "B", kDay));
  add(rows, row("w", "B", kDay));
  ClockEvidence ev;
  ev.windows.push_back({"w", "B", "x", kDay, kDay, 1000});
  ev.designated = {"d"};
  EXPECT_EQ(standing_choice(rows, ev, j.passes, "B", std::nullopt), (std::vector<std::string>{"w"}));
  EXPECT_EQ(standing_choice(rows, ev, {}, "B", std::nullopt), (std::vector<std::string>{"d", "w"}));
  EXPECT_EQ(standing_choice(rows, ev, j.passes, "b", std::nullopt), std::vector<std::string>{});
}

TEST(CalibrationInput, CandidatesAroundTheMarkOrOnItsDay) {
  InputDir d;
  const std::int64_t mark = kDay + 12 * kHour;
  d.rows.clear();
  add(d.rows, row("in-before", "B", mark - 900'000));
  add(d.rows, row("in-after", "B", mark + 900'000));
  add(d.rows, row("out-before", "B", mark - 900'001));
  add(d.rows, row("out-after", "B", mark + 900'001));
  add(d.rows, row("a-same", "B", mark));
  add(d.rows, row("b-same", "B", mark));
  add(d.rows, row("case", "b", mark));
  add(d.rows, row("h.jpg", "B", mark + 1));
  add(d.rows, row("day-last", "B", kDay + 24 * kHour - 1));
  add(d.rows, row("next-day", "B", kDay + 24 * kHour));
  add(d.rows, unreadable("bad"));
  d.write_rows();
  const auto ids = [&](std::int64_t at, bool whole_day) {
    std::vector<std::string> out;
    for (const auto& p : candidates(d.dir, 7, "B", at, whole_day, "http://pexa-thumb.localhost")) out.push_back(p.id);
    return out;
  };
  EXPECT_EQ(ids(mark, false), (std::vector<std::string>{"in-before", "a-same", "b-same", "h.jpg", "in-after"}));
  const auto day = ids(mark, true);
  EXPECT_EQ(day.size(), 8u);
  EXPECT_EQ(day.back(), "day-last");
  const auto one = candidates(d.dir, 7, "B", mark, false, "http://pexa-thumb.localhost");
  EXPECT_TRUE(one[0].tile.starts_with("http://pexa-thumb.localhost/7/")) << one[0].tile;

  put(d.dir / "photos.jsonl", "{\n");
  EXPECT_TRUE(ids(mark, false).empty());
}

// The distance to the mark saturates at the ends of time, and a day before 1970 is the earlier one.
TEST(CalibrationInput, CandidatesAtTheEndsOfTimeAndBefore1970) {
  InputDir d;
  d.rows.clear();
  add(d.rows, row("min", "B", std::numeric_limits<std::int64_t>::min()));
  add(d.rows, row("max", "B", std::numeric_limits<std::int64_t>::max()));
  add(d.rows, row("neg-day", "B", -86'400'000));
  add(d.rows, row("zero", "B", 0));
  add(d.rows, row("a", "B", 5));
  add(d.rows, row("a.jpg", "B", 5));
  d.write_rows();
  const auto ids = [&](std::int64_t at, bool whole_day) {
    std::vector<std::string> out;
    for (const auto& p : candidates(d.dir, 7, "B", at, whole_day, "http://pexa-thumb.localhost")) out.push_back(p.id);
    return out;
  };
  EXPECT_EQ(ids(std::numeric_limits<std::int64_t>::max(), false), std::vector<std::string>{"max"});
  EXPECT_EQ(ids(std::numeric_limits<std::int64_t>::min(), false), std::vector<std::string>{"min"});
  EXPECT_EQ(ids(-1, true), std::vector<std::string>{"neg-day"});
  EXPECT_EQ(ids(0, false), (std::vector<std::string>{"zero", "a", "a.jpg"}));
}

TEST(CalibrationInput, AFailedAppendSaysWhyAndLeavesTheJournalAsItWas) {
  InputDir d;
  ASSERT_TRUE(std::holds_alternative<Designated::Kept>(designate(d.dir, "a.jpg", kAt).arm));
  const std::string before = d.calibration();
  const int code = pexa_test::run_in_child([&] {
    pexa_test::limit_file_size(before.size() + 10);
    const auto answer = d.by_eye("a.jpg", "p", "10:00:05");
    const auto* r = refusal_of(answer);
    return r && r->why == Why::CouldNotBeKept && !r->text.empty() ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(d.calibration(), before);
  EXPECT_EQ(json::compact(to_json(Designated{Refusal{Why::CouldNotBeKept, "a \"quoted\"\nline"}})),
            R"({"outcome":"refused","detail":{"refusal":"could-not-be-kept","why":"a \"quoted\"\nline"}})");
  EXPECT_EQ(json::compact(to_json(ReadByEye{refused(Why::NoLogin)})),
            R"({"outcome":"refused","detail":{"refusal":"no-login"}})");
}

}  // namespace
}  // namespace pexa_scan::calibration_input

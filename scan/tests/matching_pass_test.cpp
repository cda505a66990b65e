#include "scan/matching_pass.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/journal/journal_writer.hpp"

namespace pexa_scan {
namespace {

using namespace pexa_scan::testing;
using namespace assign;
namespace fx = pexa_core::event::fixture;
using pexa_core::photo::Against;
using pexa_core::photo::TagState;
using pexa_store::scan::ScreenLine;

// The view's text as the page puts it together: the text without its photos, the photos' entries
// in the list left empty there.
void write_text(std::string& out, const PhotosView& v) {
  constexpr std::string_view empty = R"({"photos":[])";
  std::string rest;
  write_text_without_photos(rest, v);
  EXPECT_EQ(rest.rfind(empty, 0), 0u);
  out += R"({"photos":)";
  write_entries(out, v.photos);
  out.append(rest, empty.size());
}

const Against kHeldNow{11, 12, std::nullopt, std::nullopt};

struct Job {
  PhotoIndex rows;
  std::set<std::string> hidden;
  DeviceJournals journals;
  std::vector<pexa_store::scan::OperatorInput> inputs;
  std::vector<ScreenLine> screens;
  std::vector<Decision> decisions;
  RosterState roster;

  Job() {
    add(rows, clock_screen(kJob));
    add(rows, shot_after_tap("1-after-tap.jpg", 5'000));
    add(rows, shot_after_tap("2-hidden.jpg", 9'000));
    hidden.insert("2-hidden.jpg");
    add(rows, unreadable("3-unreadable.jpg"));
    roster.held = RosterState::Held{std::nullopt, std::nullopt, 11, 12, {5, 7}, {5, 7}};
  }
  void with_log() {
    phone(journals, kPhone, pexa_core::clock::session_code(kPhone, kJob), 60);
    const std::vector<pexa_core::event::LogEvent> events = {
        fx::Ev(kPhone, 1, fx::tap({fx::I(5)}), kTap)};
    journals.log.arm = pexa_core::event::build_log(events);
  }
  PhotosView view(Lookups lookups = {}) const {
    const auto placement = placement_inputs(rows, inputs, screens, journals);
    return matching_pass(kJob, PhotoTable::of(rows, hidden), journals, placement, roster, decisions, lookups);
  }
  const PhotoDto& photo(const PhotosView& v, const std::string& id) const {
    for (const auto& p : v.photos)
      if (p.id == id) return p;
    throw std::runtime_error("no photo " + id);
  }
};

TEST(MatchingPass, JobsThatAreNotMatched) {
  {
    Job job;
    const auto v = job.view();
    EXPECT_EQ(v.journals, JournalsStateDto::NothingHere);
    ASSERT_EQ(v.photos.size(), 2u) << "hidden and unreadable photos get no entry";
    EXPECT_EQ(v.photos[1].status, std::nullopt);
    EXPECT_TRUE(v.uncalibrated.empty());
    const auto in = matching_pass_rows(kJob, PhotoTable::of(job.rows, job.hidden), job.journals,
                                       placement_inputs(job.rows, {}, {}, job.journals), job.roster);
    EXPECT_EQ(std::get<NotMatched>(in), NotMatched{NotMatched::Why::NothingToMatch});
  }
  {
    Job job;
    job.journals.log.arm = JournalsState::CouldNotBeRead{};
    EXPECT_EQ(job.view().journals, JournalsStateDto::CouldNotBeRead);
    EXPECT_EQ(job.view().photos[1].status, std::nullopt);
  }
  {
    Job job;
    job.with_log();
    phone(job.journals, "phone-2", "0001", 0);
    job.rows.at("1-after-tap.jpg").code =
        pexa_core::photo::CodeState::Decoded{kTap, "0001", pexa_core::photo::Rung::Native};
    const auto placement = placement_inputs(job.rows, {}, {}, job.journals);
    const auto in = matching_pass_rows(kJob, PhotoTable::of(job.rows, job.hidden), job.journals, placement, job.roster);
    EXPECT_EQ(std::get<NotMatched>(in), (NotMatched{NotMatched::Why::Calibration, "B"}));
    EXPECT_EQ(job.view().journals, JournalsStateDto::Read);
  }
}

// A table keeps its shown, readable and screen rows as pointers into its own rows: a copy or a moved
// table must read the same once the table it came from is gone.
TEST(MatchingPass, ACopiedOrMovedTableFilesAsTheOneItCameFrom) {
  Job job;
  job.with_log();
  const auto want = job.view();
  const auto placement = placement_inputs(job.rows, {}, {}, job.journals);
  const auto filed = [&](const PhotoTable& t) {
    EXPECT_EQ(t.readable.size(), 3u);
    EXPECT_EQ(t.screens.size(), 1u);
    EXPECT_EQ(t.shown.size(), 3u);
    for (const auto& rows : {t.readable, t.shown})
      for (const auto* row : rows) EXPECT_EQ(row, &t.all.at(row->id)) << "points into its own rows";
    const auto v = matching_pass(kJob, t, job.journals, placement, job.roster, {}, {});
    std::vector<std::pair<std::string, std::optional<FrameStatusDto>>> out;
    for (const auto& p : v.photos) out.emplace_back(p.id, p.status);
    return out;
  };
  std::vector<std::pair<std::string, std::optional<FrameStatusDto>>> expected;
  for (const auto& p : want.photos) expected.emplace_back(p.id, p.status);

  auto original = std::make_unique<PhotoTable>(PhotoTable::of(job.rows, job.hidden));
  PhotoTable copied(*original);
  PhotoTable assigned;
  assigned = *original;
  PhotoTable moved(std::move(*original));
  original.reset();
  EXPECT_EQ(filed(copied), expected);
  EXPECT_EQ(filed(assigned), expected);
  EXPECT_EQ(filed(moved), expected);
}

TEST(MatchingPass, APhotoAfterATapIsFiledUnderItInTheDisplayCoordinate) {
  Job job;
  job.with_log();
  const auto v = job.view({[](const std::string& d) { return std::optional<std::string>("Ann's " + d); }, {}, {}});
  ASSERT_EQ(v.journals, JournalsStateDto::Read);
  const auto& p = job.photo(v, "1-after-tap.jpg");
  EXPECT_EQ(p.status, FrameStatusDto::Assigned);
  EXPECT_EQ(p.offset_ms, 2'100);
  EXPECT_EQ(p.corrected_at_ms, p.shot_at_ms + 2'100);
  EXPECT_EQ(p.tap_at_ms, kTap + kHour);
  EXPECT_EQ(p.gap_before_ms, 5'000);
  ASSERT_EQ(p.matched->size(), 1u);
  EXPECT_EQ(p.matched->at(0).key, "subject:5");
  EXPECT_EQ(p.subjects, p.matched);
  EXPECT_EQ(p.device, kPhone);
  EXPECT_EQ(p.phone, "Ann's " + kPhone);
  ASSERT_TRUE(p.falls);
  EXPECT_EQ(p.falls->tap.at_ms, kTap + kHour);
  EXPECT_EQ(p.falls->before, (FallsEdgeDto{FallsEdgeDto::Session{}})) << "the phone's first event is the tap";

  const auto& s = job.photo(v, "0-screen.jpg");
  EXPECT_EQ(s.status, FrameStatusDto::CalibrationFrame);
  ASSERT_TRUE(s.calibration);
  EXPECT_EQ(s.calibration->device, kPhone);
  EXPECT_EQ(s.calibration->shown_ms, kTap - 600'000 + kHour);
  EXPECT_EQ(s.calibration->phone, "Ann's " + kPhone);
}

TEST(MatchingPass, TheFirstOffsetCorrectsEarlierPhotosAndAnOverflowDropsOnlyTheCorrectedInstant) {
  Job job;
  job.with_log();
  add(job.rows, row("4-long-before.jpg", "B", kTap - 30 * 24 * kHour));
  add(job.rows, row("5-at-the-limit.jpg", "B", std::numeric_limits<std::int64_t>::max() - 1'000));
  const auto v = job.view();
  const auto& early = job.photo(v, "4-long-before.jpg");
  EXPECT_EQ(early.offset_ms, 2'100);
  EXPECT_EQ(early.corrected_at_ms, early.shot_at_ms + 2'100);
  const auto& late = job.photo(v, "5-at-the-limit.jpg");
  EXPECT_EQ(late.offset_ms, 2'100);
  EXPECT_EQ(late.corrected_at_ms, std::nullopt);
}

TEST(MatchingPass, AMoveShowsOnTheEntryOnly) {
  Job job;
  job.with_log();
  job.decisions = {{"1-after-tap.jpg", SubjectRef::issued(9), {SubjectRef::issued(5)}, std::nullopt, 77},
                   {"0-screen.jpg", std::monostate{}, {SubjectRef::issued(4)}, std::nullopt, 78}};
  const auto v = job.view();
  const auto& p = job.photo(v, "1-after-tap.jpg");
  EXPECT_EQ(p.subjects->at(0).ref, SubjectRef::issued(9));
  EXPECT_EQ(p.matched->at(0).ref, SubjectRef::issued(5));
  ASSERT_TRUE(p.moved);
  EXPECT_FALSE(p.moved->changed_since);
  EXPECT_EQ(p.moved->at_ms, 77);
  const auto& s = job.photo(v, "0-screen.jpg");
  EXPECT_TRUE(s.subjects->empty());
  EXPECT_TRUE(s.moved->changed_since) << "moved from somebody the matcher does not file it under";
}

TEST(MatchingPass, OfTwoMovesOfAPhotoTheLaterStands) {
  Job job;
  job.with_log();
  job.decisions = {{"1-after-tap.jpg", SubjectRef::issued(9), {SubjectRef::issued(5)}, std::nullopt, 77},
                   {"1-after-tap.jpg", SubjectRef::issued(4), {SubjectRef::issued(9)}, std::nullopt, 78}};
  const auto v = job.view();
  const auto& p = job.photo(v, "1-after-tap.jpg");
  ASSERT_EQ(p.subjects->size(), 1u);
  EXPECT_EQ(p.subjects->at(0).ref, SubjectRef::issued(4));
  ASSERT_TRUE(p.moved);
  EXPECT_EQ(p.moved->at_ms, 78);
  EXPECT_TRUE(p.moved->changed_since) << "the later move recorded 9, the matcher files 5";
}

// A pass for some photos makes each of their entries and group filings as the whole pass does, and
// nothing for any other photo; the job-wide facts stay the whole job's.
TEST(MatchingPass, APassForSomePhotosMakesTheirEntriesAsTheWholePassDoes) {
  Job job;
  job.with_log();
  auto events = std::get<pexa_core::event::MergedLog>(job.journals.log.arm).events;
  events.push_back(fx::Ev(kPhone, 2, fx::group(5, "Class"), kTap + 20'000));
  job.journals.log.arm = pexa_core::event::build_log(events);
  add(job.rows, shot_after_tap("4-group.jpg", 25'000));
  auto coded = row("5-coded.jpg", "H", kTap);
  coded.tag = TagState::Subjects{{7}, kHeldNow};
  add(job.rows, std::move(coded));
  job.decisions = {{"1-after-tap.jpg", SubjectRef::issued(9), {SubjectRef::issued(5)}, std::nullopt, 77}};
  job.roster.re_reading_owed = true;

  const auto whole = job.view();
  ASSERT_EQ(whole.matched_targets.size(), 1u) << "the group tap files a photo";
  const auto placement = placement_inputs(job.rows, job.inputs, job.screens, job.journals);
  const auto table = PhotoTable::of(job.rows, job.hidden);
  const std::vector<std::set<std::string>> cases = {
      {},
      {"4-group.jpg"},
      {"0-screen.jpg", "1-after-tap.jpg", "5-coded.jpg"},
      {"2-hidden.jpg", "3-unreadable.jpg", "not-a-photo.jpg"},
      {"0-screen.jpg", "1-after-tap.jpg", "4-group.jpg", "5-coded.jpg"},
  };
  for (const auto& photos : cases) {
    auto want = whole;
    std::erase_if(want.photos, [&](const PhotoDto& p) { return !photos.contains(p.id); });
    std::erase_if(want.matched_targets, [&](const auto& t) { return !photos.contains(t.first); });
    const auto some = matching_pass(kJob, table, job.journals, placement, job.roster, job.decisions, {}, &photos);
    EXPECT_EQ(some, want) << photos.size() << " photos asked for";
  }
}

// A job large enough that its entries are made in several runs side by side: each entry is the
// one a pass for a few photos makes (which makes them in one run), in photo id order, with every
// group filing and every photo being re-read counted once.
TEST(MatchingPass, ALargeJobsEntriesAreEachAsAPassForThemAloneMakesThem) {
  Job job;
  job.with_log();
  std::vector<pexa_core::event::LogEvent> events;
  for (std::uint64_t t = 0; t < 300; ++t) {
    const std::int64_t at = kTap + static_cast<std::int64_t>(t) * 60'000;
    events.push_back(t % 40 == 7 ? fx::Ev(kPhone, t + 1, fx::group(5, "Class"), at)
                                 : fx::Ev(kPhone, t + 1, fx::tap({fx::I(t % 2 ? 5 : 7)}), at));
  }
  job.journals.log.arm = pexa_core::event::build_log(events);
  constexpr int kPhotos = 17'000;
  std::set<std::string> ids;
  for (int i = 0; i < kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p-%05d.jpg", i);
    auto r = shot_after_tap(name, 1'000 + i * 1'050);
    if (i % 97 == 0) r.tag = TagState::Subjects{{7}, Against{3, 4, std::nullopt, std::nullopt}};  // read before
    add(job.rows, std::move(r));
    if (i % 501 == 3) job.hidden.insert(name);
    ids.insert(name);
  }
  job.roster.re_reading_owed = true;

  const auto whole = job.view();
  const std::size_t shown = kPhotos + 2 - 34;  // the screen and the first shot; 34 hidden
  ASSERT_EQ(whole.photos.size(), shown);
  EXPECT_TRUE(std::is_sorted(whole.photos.begin(), whole.photos.end(),
                             [](const PhotoDto& a, const PhotoDto& b) { return a.id < b.id; }));
  std::size_t grouped = 0;
  for (const auto& p : whole.photos) {
    if (!p.matched_group) continue;
    ++grouped;
    EXPECT_TRUE(whole.matched_targets.contains(p.id)) << p.id;
  }
  EXPECT_GT(grouped, 0u);
  EXPECT_EQ(whole.matched_targets.size(), grouped);
  EXPECT_EQ(whole.checking, 175u) << "every 97th photo but a hidden one";

  // The photos about each place the runs could part at, and some between.
  std::set<std::string> some;
  for (std::size_t runs = 2; runs <= 4; ++runs)
    for (std::size_t r = 1; r < runs; ++r)
      for (std::size_t k = shown * r / runs - 2; k <= shown * r / runs + 1; ++k) some.insert(whole.photos[k].id);
  for (std::size_t k = 0; k < shown; k += 1'013) some.insert(whole.photos[k].id);
  some.insert(whole.photos.back().id);
  const auto placement = placement_inputs(job.rows, job.inputs, job.screens, job.journals);
  const auto few = matching_pass(kJob, PhotoTable::of(job.rows, job.hidden), job.journals, placement, job.roster,
                                 job.decisions, {}, &some);
  EXPECT_EQ(few.checking, whole.checking);
  ASSERT_EQ(few.photos.size(), some.size());
  std::size_t k = 0;
  for (const auto& p : few.photos) {
    while (whole.photos[k].id != p.id) ++k;
    EXPECT_EQ(p, whole.photos[k]) << p.id;
  }
}

TEST(MatchingPass, ACameraHeldForAPhoneLogLosesItsCodeFiling) {
  Job job;
  job.with_log();
  auto coded = row("5-coded.jpg", "H", kTap);
  coded.tag = TagState::Subjects{{7}, kHeldNow};
  add(job.rows, std::move(coded));

  const auto free = job.photo(job.view(), "5-coded.jpg");
  EXPECT_EQ(free.status, FrameStatusDto::Tagged);
  EXPECT_EQ(free.subjects->at(0).ref, SubjectRef::issued(7));

  job.screens = {ScreenLine::Seen{"0999", "H", kTap - 1'000, 1}};
  const auto v = job.view();
  const auto& held = job.photo(v, "5-coded.jpg");
  EXPECT_EQ(held.status, FrameStatusDto::AwaitingPhoneLog);
  EXPECT_TRUE(held.subjects->empty());
  EXPECT_EQ(job.photo(v, "1-after-tap.jpg").status, FrameStatusDto::Assigned) << "a tap filing stands";
  EXPECT_EQ(v.held_screens, (std::vector<HeldScreenDto>{{"0999", "H", kTap - 1'000}}));

  job.screens.push_back(ScreenLine::Dismissed{"0999", 2});
  EXPECT_EQ(job.photo(job.view(), "5-coded.jpg").status, FrameStatusDto::Tagged);
}

TEST(MatchingPass, NoJournalsButACodedPhotoMatchesAgainstAnEmptyLog) {
  Job job;
  auto coded = row("5-coded.jpg", "H", kTap);
  coded.tag = TagState::Subjects{{7}, Against{1, 1, std::nullopt, std::nullopt}};
  add(job.rows, std::move(coded));
  // A camera whose first photo names no model is named by the first that does.
  auto unnamed = row("0-no-model.jpg", "K", kTap);
  unnamed.meta->model.clear();
  add(job.rows, std::move(unnamed));
  add(job.rows, row("9-named.jpg", "K", kTap));
  job.roster.re_reading_owed = true;
  const auto v = job.view();
  EXPECT_EQ(v.journals, JournalsStateDto::NothingHere);
  const auto& p = job.photo(v, "5-coded.jpg");
  EXPECT_EQ(p.status, FrameStatusDto::Tagged) << "a reading being re-read still files";
  EXPECT_EQ(v.checking, 1u);
  ASSERT_TRUE(p.tagged);
  EXPECT_EQ(p.tagged->arm.index(), 0u);
  ASSERT_EQ(v.uncalibrated.size(), 3u);
  EXPECT_EQ(v.uncalibrated[0], (BodyCountDto{"B", "Model B", 2}));
  EXPECT_EQ(v.uncalibrated[1], (BodyCountDto{"H", "Model H", 1}));
  EXPECT_EQ(v.uncalibrated[2], (BodyCountDto{"K", "Model K", 2}));
}

// The phone minted walk-up phone-1:4 and tapped it; the platform made subject 501 of it, and this
// desk ("desk") wrote the binding into its own journal. Read from disk as the sheet reads them.
TEST(MatchingPass, ThisMachinesBindingOfACreatedWalkUpFilesLikeTheMintersOwn) {
  const pexa_core::event::ProvisionalRef walk_up{kPhone, 4};
  const pexa_core::event::OwnBinder binder{"desk", {walk_up}};
  const pexa_core::event::OwnBinder binder_of_nothing{"desk", {}};
  struct Case {
    const char* what;
    std::vector<std::int64_t> desk_binds;   // in the desk's own journal
    std::vector<std::int64_t> phone_binds;  // in the phone's journal
    const pexa_core::event::OwnBinder* binder;
    std::vector<std::string> keys;
    std::optional<pexa_core::event::Finding::Kind> finding;
  };
  const std::vector<Case> cases = {
      {"the minter's binding", {}, {501}, nullptr, {"subject:501"}, std::nullopt},
      {"the desk's binding of a created walk-up", {501}, {}, &binder, {"subject:501"}, std::nullopt},
      {"no binder (no roster key)", {501}, {}, nullptr, {""}, std::nullopt},
      {"a walk-up the annex does not hold as created", {501}, {}, &binder_of_nothing, {""},
       pexa_core::event::Finding::Kind::ForeignBinding},
      {"the minter binds it to another subject", {501}, {502}, &binder, {},
       pexa_core::event::Finding::Kind::ContestedBinding},
  };
  const pexa_store::ClockReading clock{"boot-desk", kTap + kHour, 5'000, 60};
  for (const auto& c : cases) {
    pexa_platform::testing::TempDir dir;
    if (!c.desk_binds.empty()) {
      auto own = pexa_store::open_journal(dir.path(), kJob, 77, "desk", "person-1", false, clock);
      ASSERT_TRUE(own) << c.what;
      for (const auto subject : c.desk_binds)
        ASSERT_TRUE(pexa_store::append_event(*own, pexa_core::event::LogEventKind::SubjectBound{walk_up, subject}, clock));
    }
    std::vector<pexa_core::event::LogEvent> phone_events = {fx::Ev(kPhone, 1, fx::tap({fx::P(kPhone, 4)}), kTap)};
    for (const auto subject : c.phone_binds)
      phone_events.push_back(fx::Ev(kPhone, phone_events.size() + 1, fx::bound(kPhone, 4, subject), kTap + 1));
    std::string bytes = *pexa_store::serialize_journal_record(
        pexa_store::Header{"pexa.device-journal", 5, kJob, 77, kPhone, "actor-1"});
    for (const auto& e : phone_events) bytes += *pexa_store::serialize_journal_record(e);
    const pexa_store::PeerJournalSource peers = [&bytes](const std::filesystem::path&) {
      return pexa_store::PeerJournalList{std::vector<pexa_store::PeerJournal>{{kPhone, bytes, bytes.size(), 1}}};
    };

    Job job;
    job.journals = read_journals_for_scan(dir.path(), kJob, peers,
                                          c.binder ? std::optional(*c.binder) : std::nullopt);
    ASSERT_NE(job.journals.log.log(), nullptr) << c.what;
    bool found = false;
    for (const auto& f : job.journals.log.log()->findings) found = found || f.kind() == c.finding;
    EXPECT_EQ(found, c.finding.has_value()) << c.what;

    const auto v = job.view();
    const auto& p = job.photo(v, "1-after-tap.jpg");
    std::vector<std::string> keys;
    for (const auto& m : *p.matched) keys.push_back(m.key.value_or(""));
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

TEST(PhotosViewJson, EveryMemberIsWrittenInOrder) {
  PhotoDto p;
  p.matched = std::vector<SubjectRefDto>{{SubjectRef::provisional("phone-1", std::uint64_t{1} << 32), std::nullopt},
                                         {SubjectRef::issued(5), "subject:5"}};
  const auto text_of = [](const PhotosView& v) {
    std::string text;
    write_text(text, v);
    return text;
  };
  PhotosView one;
  one.photos = {p};
  const auto j = pexa_core::json::Ordered::parse(text_of(one))["photos"][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "sourcePaths", "id", "tile", "thumbnail", "large", "body", "model", "shotAtMs", "correctedAtMs",
                      "offsetMs", "orientation", "width", "height", "status", "subjects", "matched", "group",
                      "matchedGroup", "tagged", "tapped", "moved", "tapAtMs", "gapBeforeMs", "gapAfterMs", "device",
                      "phone", "calibration", "foreignScreen", "falls", "nearby"}));
  EXPECT_TRUE(j["correctedAtMs"].is_null());
  EXPECT_TRUE(j["status"].is_null());
  EXPECT_EQ(j["matched"][0].dump(), R"({"ref":"provisional","device":"phone-1","seq":4294967295,"key":null})");
  EXPECT_EQ(j["matched"][1].dump(), R"({"ref":"issued","id":5,"key":"subject:5"})");

  PhotosView v;
  v.matched_targets["x"] = GroupAnchor{1, "group"};
  EXPECT_EQ(text_of(v),
            R"({"photos":[],"journals":{"journals":"nothing-here"},"uncalibrated":[],"heldScreens":[],)"
            R"("namesPulledAtMs":null,"checking":0})");
  FallsDto f{{FallsEdgeDto::Session{}},
             {5, TapNamesDto{TapNamesDto::Undone{}}},
             {FallsTapDto{9, TapNamesDto{TapNamesDto::Unsettled{}}}}};
  PhotosView falling;
  falling.photos = {PhotoDto{}};
  falling.photos[0].falls = f;
  EXPECT_NE(text_of(falling).find(
                R"("falls":{"before":{"edge":"session","atMs":null},"tap":{"atMs":5,"names":{"names":"undone"}},)"
                R"("after":{"edge":"tap","atMs":9,"names":{"names":"unsettled"}},"bandMs":2000,"resumes":[]})"),
            std::string::npos);
  EXPECT_EQ(wire_name(FrameStatusDto::AwaitingPhoneLog), "awaiting-phone-log");
}

TEST(PhotosViewJson, APhotosEntryIsWrittenWithEveryMemberAndItsStringsEscaped) {
  PhotoDto p;
  p.id = "caf\xc3\xa9 \"b\"\\\n\x01.jpg";
  // A path that is not UTF-8 is written byte for byte, as the folder holds it.
  p.source_paths = {"/shoot/a.jpg", "/shoot/b\xff.jpg"};
  p.image_prefix = std::string("http://pexa-thumb.localhost/1/");
  p.image_key = pexa_photo::ImageKeyChars{};
  p.image_key->fill('a');
  p.body = "B";
  p.model = "Model B";
  p.shot_at_ms = -5;
  p.corrected_at_ms = 1'773'133'200'000;
  p.width = 480;
  p.status = FrameStatusDto::UnknownTag;
  p.matched = std::vector<SubjectRefDto>{{SubjectRef::issued(5), "subject:5"}};
  p.device = "phone-1";
  p.falls = FallsDto{{FallsEdgeDto::Session{}}, {5, TapNamesDto{TapNamesDto::Undone{}}}, {}};
  PhotosView one;
  one.photos = {p};
  std::string text;
  write_text(text, one);
  EXPECT_EQ(text,
            R"({"photos":[{"sourcePaths":["/shoot/a.jpg","/shoot/b)" "\xff" R"(.jpg"],"id":"caf)"
            "\xc3\xa9"
            R"( \"b\"\\\n\u0001.jpg",)"
            R"("tile":"http://pexa-thumb.localhost/1/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.tile.jpg",)"
            R"("thumbnail":"http://pexa-thumb.localhost/1/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.jpg",)"
            R"("large":"http://pexa-thumb.localhost/1/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.large.jpg",)"
            R"("body":"B","model":"Model B","shotAtMs":-5,"correctedAtMs":1773133200000,"offsetMs":null,"orientation":1,)"
            R"("width":480,"height":null,"status":"unknown-tag","subjects":[],)"
            R"("matched":[{"ref":"issued","id":5,"key":"subject:5"}],"group":null,"matchedGroup":null,"tagged":null,)"
            R"("tapped":[],"moved":null,"tapAtMs":null,"gapBeforeMs":null,"gapAfterMs":null,"device":"phone-1",)"
            R"("phone":null,"calibration":null,"foreignScreen":null,)"
            R"("falls":{"before":{"edge":"session","atMs":null},"tap":{"atMs":5,"names":{"names":"undone"}},)"
            R"("after":{"edge":"tap","atMs":0,"names":{"names":"named","subjects":[]}},"bandMs":2000,"resumes":[]},)"
            R"("nearby":[]}],"journals":{"journals":"nothing-here"},"uncalibrated":[],"heldScreens":[],)"
            R"("namesPulledAtMs":null,"checking":0})");
}

// An entry's three image addresses: the shared start, the key and the kind's ending as one string,
// escaped as any string is; none without a key.
TEST(PhotosViewJson, AnEntrysImageAddresses) {
  const struct {
    std::optional<std::string> prefix;
    char key;
    std::string written;
  } cases[] = {
      {std::string("http://pexa-thumb.localhost/1/"), 'b',
       R"("tile":"http://pexa-thumb.localhost/1/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.tile.jpg",)"
       R"("thumbnail":"http://pexa-thumb.localhost/1/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.jpg",)"
       R"("large":"http://pexa-thumb.localhost/1/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.large.jpg",)"},
      {std::string("a\"b\n/"), '0',
       R"("tile":"a\"b\n/00000000000000000000000000000000.tile.jpg",)"
       R"("thumbnail":"a\"b\n/00000000000000000000000000000000.jpg",)"
       R"("large":"a\"b\n/00000000000000000000000000000000.large.jpg",)"},
      {std::nullopt, 0, R"("tile":"","thumbnail":"","large":"",)"},
  };
  for (const auto& c : cases) {
    PhotoDto p;
    p.id = "x.jpg";
    if (c.prefix) {
      p.image_prefix = *c.prefix;
      p.image_key = pexa_photo::ImageKeyChars{};
      p.image_key->fill(c.key);
    }
    PhotosView one;
    one.photos = {p};
    std::string text;
    write_text(text, one);
    EXPECT_NE(text.find(R"("id":"x.jpg",)" + c.written + R"("body":)"), std::string::npos) << text;
    const auto entry = pexa_core::json::Ordered::parse(text)["photos"][0];
    EXPECT_EQ(entry["large"].get<std::string>(), image_address(p, ImageKind::Large));
  }
}

// The records an entry carries are written whole, byte for byte, whether or not another entry
// shares them.
TEST(PhotosViewJson, AnEntrysRecordsAreWrittenAsTheirTreesWriteThem) {
  const SubjectRefList people = std::vector<SubjectRefDto>{
      {SubjectRef::issued(5), "subject:5"},
      {SubjectRef::provisional("ph\"one", 7), std::nullopt},
      {SubjectRef::provisional("phone-2", std::uint64_t{1} << 40), "walkup:2"}};
  GroupReadingDto::Resolved group{"group:4A", "class", "Class", "4A", pexa_core::json::Ordered{{"a", 1}}, "grade"};
  const Shared<TapNamesDto> named = TapNamesDto{*people};
  const Shared<TapNamesDto> grouped = TapNamesDto{Boxed<GroupReadingDto>(GroupReadingDto{group})};
  const Shared<TapNamesDto> undone = TapNamesDto{TapNamesDto::Undone{}};
  const Shared<TapNamesDto> unsettled = TapNamesDto{TapNamesDto::Unsettled{}};
  const FallsDto between{{FallsTapDto{-3, named}}, {5, grouped}, {FallsTapDto{9, unsettled}}, 1500, {6, 8}};
  const FallsDto alone{{FallsEdgeDto::Session{4}}, {5, undone}, {FallsEdgeDto::Session{}}, 2000, {}};
  const std::vector<NearbyTapDto> nearby{{-3, named, true, false}, {5, grouped, false, true}, {9, unsettled, false, false}};

  PhotoDto a;
  a.id = "a.jpg";
  a.subjects = people;
  a.matched = people;
  a.tapped = people;
  a.falls = between;
  a.nearby = nearby;
  PhotoDto b = a;  // the same shared lists and tap names, written again
  b.id = "b.jpg";
  b.falls = alone;
  b.nearby = {};
  PhotosView v;
  v.photos = {a, b, a};
  std::string text;
  write_text(text, v);

  const auto tree = [](const auto& record) { return pexa_core::json::compact(to_json(record)); };
  std::string list = "[";
  for (const auto& r : *people) list += (list.size() > 1 ? "," : "") + tree(r);
  list += "]";
  const std::string tapped_names = tree(*named), group_names = tree(*grouped);
  const std::string near = R"([{"atMs":-3,"names":)" + tapped_names + R"(,"filed":true,"doubtful":false},{"atMs":5,"names":)" +
                           group_names + R"(,"filed":false,"doubtful":true},)" +
                           R"({"atMs":9,"names":{"names":"unsettled"},"filed":false,"doubtful":false}])";
  const std::string wanted_a = "\"subjects\":" + list + ",\"matched\":" + list;
  const std::string tail_a = R"("falls":{"before":{"edge":"tap","atMs":-3,"names":)" + tapped_names +
                             R"(},"tap":{"atMs":5,"names":)" + group_names +
                             R"(},"after":{"edge":"tap","atMs":9,"names":{"names":"unsettled"}},"bandMs":1500,"resumes":[6,8]},"nearby":)" +
                             near + "}";
  const std::string tail_b = R"("falls":{"before":{"edge":"session","atMs":4},"tap":{"atMs":5,"names":{"names":"undone"}},)"
                             R"("after":{"edge":"session","atMs":null},"bandMs":2000,"resumes":[]},"nearby":[]})";
  std::size_t at = 0;
  for (const auto& [wanted, tail] : {std::pair{wanted_a, tail_a}, {wanted_a, tail_b}, {wanted_a, tail_a}}) {
    at = text.find(wanted, at);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("\"tapped\":" + list, at), std::string::npos);
    at = text.find(tail, at);
    ASSERT_NE(at, std::string::npos) << tail << "\n" << text;
  }
  EXPECT_EQ(pexa_core::json::Ordered::parse(text)["photos"].size(), 3u);
}

// A run's entries with their image addresses and lists of people written beside them, put back as
// the page puts them back, are the run's entries written whole: a photo under the run's prefix by
// its key, one under another prefix and one without a picture carrying their own addresses, and
// each photo's two lists by their place, shared or not.
TEST(PhotosViewJson, ARunsAddressesAndPeopleWrittenBesideItsEntriesPutBackAreItsEntriesWhole) {
  const SubjectRefList one = std::vector<SubjectRefDto>{{SubjectRef::issued(5), "subject:5"}};
  const SubjectRefList two = std::vector<SubjectRefDto>{{SubjectRef::issued(6), "subject:6"},
                                                        {SubjectRef::provisional("ph\"one", 7), std::nullopt}};
  const SubjectRefList none = std::vector<SubjectRefDto>{};
  const auto photo = [](std::string id, std::optional<std::string> prefix, char key, SubjectRefList subjects,
                        SubjectRefList matched) {
    PhotoDto p;
    p.id = std::move(id);
    if (prefix) {
      p.image_prefix = *prefix;
      p.image_key = pexa_photo::ImageKeyChars{};
      p.image_key->fill(key);
    }
    p.subjects = std::move(subjects);
    p.matched = std::move(matched);
    return p;
  };
  const std::string run = "a\"b\n/1/";
  const std::vector<PhotoDto> photos = {
      photo("a.jpg", std::nullopt, 0, one, one),     // no picture: its addresses are empty
      photo("b.jpg", run, 'b', one, one),            // the run's prefix is the first picture's
      photo("c.jpg", run, 'c', two, one),            // moved: its subjects are not its matched
      photo("d.jpg", std::string("/2/"), 'd', none, two),  // under another prefix
      photo("e.jpg", run, 'e', two, two),
  };
  std::string whole;
  write_entries(whole, photos);
  const Beside beside{images_prefix(photos), true};
  ASSERT_NE(beside.images_under, nullptr);
  EXPECT_EQ(*beside.images_under, run);
  std::string apart;
  write_entries(apart, photos, Falls::InEach, beside);
  const auto texts = write_beside(photos, beside);
  ASSERT_TRUE(texts.images && texts.people);

  auto entries = pexa_core::json::Ordered::parse(apart);
  const auto images = pexa_core::json::Ordered::parse(*texts.images);
  const auto people = pexa_core::json::Ordered::parse(*texts.people);
  ASSERT_EQ(entries.size(), photos.size());
  ASSERT_EQ(images["keys"].size(), photos.size());
  EXPECT_EQ(people["lists"].size(), 3u) << "each list once";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    EXPECT_TRUE(e["subjects"].is_null() && e["matched"].is_null()) << i;
    const bool by_key = i == 1 || i == 2 || i == 4;
    EXPECT_EQ(e["tile"].is_null(), by_key) << i;
    EXPECT_EQ(images["keys"][i].is_null(), !by_key) << i;
    if (!images["keys"][i].is_null()) {
      const std::string at = images["prefix"].get<std::string>() + images["keys"][i].get<std::string>();
      for (const char* kind : {"tile", "thumbnail", "large"}) e[kind] = at + images[kind].get<std::string>();
    }
    e["subjects"] = people["lists"][people["subjectsOf"][i].get<std::size_t>()];
    e["matched"] = people["lists"][people["matchedOf"][i].get<std::size_t>()];
  }
  EXPECT_EQ(entries, pexa_core::json::Ordered::parse(whole));
  EXPECT_LT(apart.size() + texts.images->size() + texts.people->size(), whole.size());

  const std::vector<PhotoDto> pictureless = {photo("a.jpg", std::nullopt, 0, one, one)};
  EXPECT_EQ(images_prefix(pictureless), nullptr);
  EXPECT_FALSE(write_beside(pictureless, Beside{nullptr, true}).images);
}

TEST(PhotosViewJson, TheViewsTextHoldsEachPhotoInOrderBesideTheJobWideFacts) {
  PhotoDto a;
  a.id = "a.jpg";
  a.source_paths = {"/shoot/a.jpg"};
  a.matched = std::vector<SubjectRefDto>{{SubjectRef::issued(5), "subject:5"}};
  PhotoDto b;
  b.id = "caf\xc3\xa9 \"b\".jpg";
  b.status = FrameStatusDto::Assigned;
  PhotosView more;
  more.names_pulled_at_ms = 7;
  more.checking = 2;
  more.held_screens.push_back(HeldScreenDto{"s", "B", 9});
  const struct {
    const char* what;
    std::vector<PhotoDto> photos;
  } cases[] = {{"no photo", {}}, {"one photo", {a}}, {"three photos", {a, b, a}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PhotosView v = more;
    v.photos = c.photos;
    std::string text;
    write_text(text, v);
    auto tree = pexa_core::json::Ordered::parse(text);
    std::vector<std::string> ids;
    for (const auto& photo : tree["photos"]) ids.push_back(photo["id"].get<std::string>());
    std::vector<std::string> wanted;
    for (const auto& photo : c.photos) wanted.push_back(photo.id);
    EXPECT_EQ(ids, wanted);
    tree["photos"] = pexa_core::json::Ordered::array();
    EXPECT_EQ(pexa_core::json::compact(tree),
              R"({"photos":[],"journals":{"journals":"nothing-here"},"uncalibrated":[],)"
              R"("heldScreens":[{"session":"s","body":"B","shotAtMs":9}],"namesPulledAtMs":7,"checking":2})");
  }
}

}  // namespace
}  // namespace pexa_scan

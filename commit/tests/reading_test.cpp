// The commit's reading of a job written to disk in code, and the readiness counted from it.
#include "commit/reading.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "commit/pass.hpp"
#include "core/clock/payload.hpp"
#include "core/tests/event_fixture.hpp"
#include "embed/ifd0.hpp"
#include "embed/ledger.hpp"
#include "platform/faults.hpp"
#include "platform/file.hpp"
#include "platform/tests/bytes_read.hpp"
#include "photo/file_stamp.hpp"
#include "photo/tests/synth.hpp"
#include "platform/tests/temp_dir.hpp"
#include "scan/catalog.hpp"
#include "scan/sheet.hpp"
#include "scan/tests/helpers.hpp"
#include "scan/tests/placement_fixture.hpp"
#include "store/caches/codes_cache.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "store/scan/source_versions.hpp"
#include "store/tests/test_keys.hpp"
#include "tests/support/text.hpp"

namespace pexa_commit {
namespace {

namespace fs = std::filesystem;
namespace fx = pexa_core::event::fixture;
using namespace pexa_scan::testing;
using pexa_core::event::LogEvent;
using pexa_core::event::SubjectRef;

constexpr std::int64_t kJob = 1;
const pexa_store::RosterKey kKey = pexa_store::testing::test_key(0x21);

std::vector<SubjectRef> people(std::int64_t from, std::int64_t n) {
  std::vector<SubjectRef> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(SubjectRef::issued(from + i));
  return out;
}

LogEvent tap_of(std::uint64_t seq, std::vector<SubjectRef> who, std::int64_t at) {
  return fx::Ev(kPhone, seq, pexa_core::event::LogEventKind::Tap{pexa_core::event::SubjectSet::from(std::move(who)).value()},
                at);
}

struct Job : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  fs::path rosters = dir / "Rosters" / "anna";
  fs::path scan_dir = dir / "Scans" / "anna" / "1";
  fs::path shoot = dir / "shoot";
  pexa_store::scan::PhotoIndex rows;
  std::vector<LogEvent> events;
  pexa_scan::RosterState held;
  std::set<std::int64_t> subjects;

  void SetUp() override {
    add(rows, clock_screen(kJob));
    add(rows, shot_after_tap("a.jpg", 5'000));
  }

  // One tap naming `who` before a.jpg, and the session's end.
  void tapped(std::vector<SubjectRef> who) {
    for (const auto& r : who)
      if (auto id = r.subject_id()) subjects.insert(*id);
    events = {tap_of(1, std::move(who), kTap), fx::Ev(kPhone, 2, fx::end(2), kTap + 60'000)};
  }

  void write(pexa_store::scan::Persisted state = pexa_store::scan::Persisted::Scanned{kDay + 5}) {
    pexa_store::CachedRoster r;
    r.account = "anna";
    r.job = kJob;
    r.pulled_at_ms = kDay;
    for (auto id : subjects) r.roster.subjects.push_back({id, "Given" + std::to_string(id), "Family", {}});
    ASSERT_TRUE(pexa_store::write_roster_cache(pexa_store::roster_cache_path(rosters, kJob), r, kKey,
                                               pexa_store::testing::test_nonce(0x33)));
    auto record = pexa_store::scan::ScanFile::bound(shoot, kDay);
    record.state = state;
    record.first_scanned_at_ms = kDay + 5;
    record.first_scan = false;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, record));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir, rows).ok());
  }

  ReadingContext context(Ceilings ceilings = kPlatformCeilings) {
    ReadingContext c;
    c.roster_cache = pexa_store::roster_cache_path(rosters, kJob);
    c.account = "anna";
    c.job = kJob;
    c.roster_key = kKey;
    c.scan_dir = scan_dir;
    c.ceilings = ceilings;
    phone(c.journals, kPhone, pexa_core::clock::session_code(kPhone, kJob), 60);
    if (!events.empty()) c.journals.log.arm = pexa_core::event::build_log(events);
    held.held = pexa_scan::RosterState::Held{std::nullopt, std::nullopt, 1, 1, subjects, subjects};
    c.codes_held = [h = held](const pexa_jobs::roster::NamesRead&) { return h; };
    return c;
  }

  CommitReadiness readiness(Ceilings ceilings = kPlatformCeilings, bool check = false) {
    auto r = commit_read(context(ceilings), check);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : refusal_tag(r.error().kind));
    return r.ok() ? commit_readiness(std::move(*r)) : CommitReadiness{};
  }
};

TEST_F(Job, RefusalsInTheReadingsOrder) {
  tapped(people(1, 2));
  const struct {
    const char* what;
    std::function<void(Job&)> spoil;
    std::function<void(ReadingContext&)> context;
    CommitRefusal::Kind refusal;
  } cases[] = {
      {"no names", [](Job& j) { fs::remove(pexa_store::roster_cache_path(j.rosters, kJob)); }, {},
       CommitRefusal::Kind::NoNamesForThisJob},
      {"a zero key", {}, [](ReadingContext& c) { c.roster_key = pexa_store::RosterKey{}; }, CommitRefusal::Kind::NoKey},
      {"another key", {}, [](ReadingContext& c) { c.roster_key = pexa_store::testing::test_key(0x22); },
       CommitRefusal::Kind::CouldNotBeRead},
      {"no names and no scan record",
       [](Job& j) {
         fs::remove(pexa_store::roster_cache_path(j.rosters, kJob));
         fs::remove(j.scan_dir / "scan.json");
       },
       {}, CommitRefusal::Kind::NoNamesForThisJob},
      {"a zero key and a damaged index", [](Job& j) { put(j.scan_dir / "photos.jsonl", "not a row\n"); },
       [](ReadingContext& c) { c.roster_key = pexa_store::RosterKey{}; }, CommitRefusal::Kind::NoKey},
      {"no scan record", [](Job& j) { fs::remove(j.scan_dir / "scan.json"); }, {}, CommitRefusal::Kind::NoFolder},
      {"a corrupt scan record", [](Job& j) { put(j.scan_dir / "scan.json", "{"); }, {}, CommitRefusal::Kind::NoFolder},
      {"a paused scan", [](Job& j) { j.write(pexa_store::scan::Persisted::Paused{}); }, {},
       CommitRefusal::Kind::NotScanned},
      {"a damaged index", [](Job& j) { put(j.scan_dir / "photos.jsonl", "not a row\n"); }, {},
       CommitRefusal::Kind::CouldNotBeRead},
      {"a damaged index and codes that fail to be asked", [](Job& j) { put(j.scan_dir / "photos.jsonl", "not a row\n"); },
       [](ReadingContext& c) { c.codes_held = [](const pexa_jobs::roster::NamesRead&) -> pexa_scan::RosterState { throw std::runtime_error("no codes"); }; },
       CommitRefusal::Kind::CouldNotBeRead},
      {"damaged decisions", [](Job& j) { put(j.scan_dir / "decisions.jsonl", "not a line\n"); }, {},
       CommitRefusal::Kind::CouldNotBeRead},
      {"journals that will not read", {},
       [](ReadingContext& c) { c.journals.log.arm = pexa_scan::JournalsState::CouldNotBeRead{}; },
       CommitRefusal::Kind::CouldNotBeRead},
      {"nothing recorded", {}, [](ReadingContext& c) { c.journals.log.arm = {}; },
       CommitRefusal::Kind::NothingRecorded},
      {"nothing recorded but a code not read yet",
       [](Job& j) {
         add(j.rows, row("n.jpg", "B", kTap + 7'000 - kBodyOffset));
         j.rows.at("n.jpg").tag = pexa_core::photo::TagState::NotRead{};
         j.write();
       },
       [](ReadingContext& c) { c.journals.log.arm = {}; }, CommitRefusal::Kind::CodesNotRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "Rosters");
    fs::remove_all(dir / "Scans");
    write();
    if (c.spoil) c.spoil(*this);
    auto ctx = context();
    if (c.context) c.context(ctx);
    const auto r = commit_read(ctx, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(refusal_tag(r.error().kind), refusal_tag(c.refusal));
  }
}

// What the reading keeps of the ledger, the scan record and the roster: whether the ledger read
// empty, the first finish (the scanned state's own where the record lacks one), the drawn names.
TEST_F(Job, TheLedgersEmptinessTheFirstFinishAndTheDrawnNames) {
  tapped(people(1, 2));
  write();
  auto r = commit_read(context(), false);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->ledger_empty);
  EXPECT_EQ(r->first_scanned_at_ms, kDay + 5);
  ASSERT_EQ(r->drawn_names.size(), 2u);
  EXPECT_EQ(r->drawn_names.at(1), "Given1 Family");
  auto record = pexa_store::scan::ScanFile::bound(shoot, kDay);
  record.state = pexa_store::scan::Persisted::Scanned{kDay + 9};
  record.first_scan = false;
  ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, record));
  auto again = commit_read(context(), false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->first_scanned_at_ms, kDay + 9);
  put(scan_dir / "commit.jsonl", "not a row\n");
  auto damaged = commit_read(context(), false);
  ASSERT_TRUE(damaged.ok());
  EXPECT_FALSE(damaged->ledger_empty);
}

TEST_F(Job, CodesNotReadRefuseWithAllFourCountsButUnreadableAloneReads) {
  tapped(people(1, 2));
  add(rows, row("n.jpg", "B", kTap + 7'000 - kBodyOffset));
  rows.at("n.jpg").tag = pexa_core::photo::TagState::NotRead{};
  for (const char* id : {"u1.jpg", "u2.jpg", "u3.jpg"}) {
    add(rows, row(id, "B", kTap + 8'000 - kBodyOffset));
    rows.at(id).tag = pexa_core::photo::TagState::Unreadable{};
  }
  write();
  const auto refused = commit_read(context(), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_json(refused.error()).dump(),
            R"({"refusal":"codes-not-read","codes":{"notRead":1,"unresolved":0,"stale":0,"unreadable":3}})");

  rows.erase("n.jpg");
  write();
  const auto r = readiness();
  EXPECT_EQ(r.codes, (pexa_scan::CodeReadiness{0, 0, 0, 3}));
  EXPECT_EQ(r.frames, 1u) << "a.jpg, filed by its tap";
}

TEST_F(Job, APhotoOverTheCodeLimitIsHeldOutWhole) {
  tapped(people(1, 13));
  write();
  const auto r = readiness();
  EXPECT_EQ(r.frames, 1u);
  EXPECT_EQ(r.deliveries, 13u);
  EXPECT_EQ(r.subjects, 13u);
  EXPECT_EQ(r.code_frames, 0u);
  EXPECT_EQ(r.to_write, 0u);
  EXPECT_TRUE(r.not_jpeg.empty());
  ASSERT_TRUE(r.over_code_limit);
  EXPECT_EQ(to_json(*r.over_code_limit).dump(),
            R"({"limit":12,"photos":[{"frame":"a.jpg","named":13}],"uploadCovers":true,"earlier":0})");
  EXPECT_FALSE(readiness({12, std::nullopt}).over_code_limit->upload_covers) << "an unknown ceiling covers nothing";
  EXPECT_EQ(readiness({13, 50}).code_frames, 1u) << "exactly the limit is written";
}

// The photos whose files are neither JPEG nor PNG are those the plan keeps, in name order: one
// held out over the code limit is not among them, wherever the kept ones stand in the index.
TEST_F(Job, TheRawPhotosAreTheKeptOnesInNameOrder) {
  tapped(people(1, 13));
  events = {tap_of(1, people(1, 13), kTap), tap_of(2, people(20, 2), kTap + 100'000),
            fx::Ev(kPhone, 3, fx::end(3), kTap + 200'000)};
  const struct {
    const char* id;
    std::int64_t after_ms;
    pexa_core::photo::Container container;
  } photos[] = {
      {"0.tif", 6'000, pexa_core::photo::Container::Tiff},  // held out with a.jpg's thirteen
      {"b.cr3", 150'000, pexa_core::photo::Container::Cr3},
      {"c.png", 150'500, pexa_core::photo::Container::Png},
      {"d.jpg", 151'000, pexa_core::photo::Container::Jpeg},
      {"e.tif", 151'500, pexa_core::photo::Container::Tiff},
      {"z.cr3", 152'000, pexa_core::photo::Container::Cr3},
  };
  for (const auto& p : photos) {
    add(rows, shot_after_tap(p.id, p.after_ms));
    rows.at(p.id).container = p.container;
  }
  write();
  const auto r = readiness();
  ASSERT_TRUE(r.over_code_limit);
  EXPECT_EQ(r.over_code_limit->photos.size(), 2u) << "0.tif and a.jpg";
  EXPECT_EQ(r.code_frames, 5u);
  EXPECT_EQ(r.not_jpeg, (std::vector<std::string>{"b.cr3", "e.tif", "z.cr3"}));
}

TEST_F(Job, TheSubjectCeilingReachesTheGateOnlyWhenAsked) {
  tapped(people(1, 60));
  write();
  EXPECT_TRUE(readiness().blockers.empty());
  const auto checked = readiness(kPlatformCeilings, true);
  EXPECT_EQ(checked.blockers,
            (std::vector<pexa_core::output::Blocker>{pexa_core::output::OverSubjectCeiling{"a.jpg", 60, 50}}));
  EXPECT_EQ(checked.frames, 0u);
  EXPECT_EQ(checked.deliveries, 0u);
  EXPECT_EQ(checked.devices, 1u);
  EXPECT_EQ(checked.over_code_limit, nullptr);
}

// The upload planner reads a job two or three times over one press. What each reading's matching
// answers is what matching that reading's own inputs gives, however many readings came before:
// each input changed between two readings is seen by the second.
TEST_F(Job, EachUploadReadingIsMatchedAsItsOwnInputsStand) {
  using Named = std::set<std::pair<std::string, std::int64_t>>;
  const auto named = [](const JobReading& r) {
    Named out;
    if (const auto* plan = r.plan.plan())
      for (const auto& d : plan->deliveries) out.emplace(d.photo, d.subject_id);
    return out;
  };
  const pexa_store::scan::Decision moved{"a.jpg", SubjectRef::issued(2), {SubjectRef::issued(1)}, std::nullopt,
                                         kDay + 7, pexa_store::scan::Decision::Mark::None};
  const struct {
    const char* what;
    std::function<void(Job&)> change;
    std::function<void(ReadingContext&)> context;
    Named then;
    bool blocked;
  } cases[] = {
      {"nothing changed", {}, {}, {{"a.jpg", 1}}, false},
      {"the photo moved to another person",
       [&](Job& j) { ASSERT_TRUE(pexa_store::scan::append_decision(j.scan_dir, moved)); }, {}, {{"a.jpg", 2}}, false},
      {"the phone's tap names another person", [](Job& j) { j.tapped(people(2, 1)); }, {}, {{"a.jpg", 2}}, false},
      {"the photo hidden",
       [](Job& j) {
         ASSERT_TRUE(pexa_store::scan::append_hidden(j.scan_dir, pexa_store::scan::hidden_lines({"a.jpg"}, true, kDay + 7)));
       },
       {}, {}, false},
      {"a lower subject ceiling", {}, [](ReadingContext& c) { c.ceilings.subject_ceiling = 0; }, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "Rosters");
    fs::remove_all(dir / "Scans");
    tapped(people(1, 1));
    subjects.insert(2);
    write();
    const auto before = commit_read(context(), true);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(named(*before), (Named{{"a.jpg", 1}}));
    if (c.change) c.change(*this);
    auto ctx = context();
    if (c.context) c.context(ctx);
    const auto after = commit_read(ctx, true);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(named(*after), c.then);
    EXPECT_EQ(after->plan.blocked() != nullptr, c.blocked);
    // The same as a reading whose matching nothing read before.
    const auto once = commit_read(ctx, false);
    ASSERT_TRUE(once.ok());
    if (!c.blocked) {
      EXPECT_EQ(after->plan, once->plan);
    }
    EXPECT_EQ(after->devices, once->devices);
  }
}

// Readings at once of one job as two folders hold it (a different tap on each), each read four
// times: each reading's matching is its own, whichever reading kept one last.
TEST_F(Job, UploadReadingsAtOnceEachTakeTheirOwnMatching) {
  tapped(people(1, 1));
  subjects.insert(2);
  write();
  const ReadingContext first = context();
  scan_dir = dir / "Scans" / "anna" / "2";
  tapped(people(2, 1));
  write();
  const ReadingContext second = context();
  std::vector<std::optional<pexa_core::output::GateOutcome>> plans(8);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < plans.size(); ++i)
    readers.emplace_back([&, i] {
      auto r = commit_read(i % 2 ? second : first, true);
      if (r.ok()) plans[i] = std::move(r->plan);
    });
  for (auto& t : readers) t.join();
  const auto once_first = commit_read(first, false), once_second = commit_read(second, false);
  ASSERT_TRUE(once_first.ok() && once_second.ok());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    ASSERT_TRUE(plans[i]) << i;
    EXPECT_EQ(*plans[i], (i % 2 ? once_second : once_first)->plan) << i;
  }
}

TEST_F(Job, BlockersComeSortedAndAForeignBindingOnlyInforms) {
  tapped(people(1, 2));
  // Walk-ups minted on B at 7 and on A at 9 that nobody bound, and a position never arrived.
  events = {tap_of(1, {SubjectRef::issued(1)}, kTap), tap_of(3, {SubjectRef::provisional("B", 7)}, kTap + 1'000),
            tap_of(4, {SubjectRef::provisional("A", 9)}, kTap + 2'000), fx::Ev(kPhone, 5, fx::end(5), kTap + 60'000)};
  write();
  const auto r = readiness();
  ASSERT_EQ(r.blockers.size(), 3u);
  EXPECT_EQ(to_json(r.blockers[0]).dump(), R"({"blocker":"unbound-walk-up","device":"A","seq":9})");
  EXPECT_EQ(to_json(r.blockers[1]).dump(), R"({"blocker":"unbound-walk-up","device":"B","seq":7})");
  EXPECT_EQ(to_json(r.blockers[2])["finding"]["finding"], "seq-gap");
  EXPECT_EQ(r.frames + r.deliveries + r.subjects + r.code_frames + r.adjudicated + r.to_write + r.to_reset, 0u);

  events = {tap_of(1, {SubjectRef::issued(1)}, kTap),
            fx::Ev(kPhone, 2, fx::bound("other", 3, 1), kTap + 1'000),
            fx::Ev(kPhone, 3, fx::end(3), kTap + 60'000)};
  write();
  const auto only = readiness();
  EXPECT_TRUE(only.blockers.empty());
  EXPECT_EQ(only.informational, 1u);
  EXPECT_EQ(only.code_frames, 1u);
}

// The phones that recorded the job: a phone's second session is the same phone, and a session of
// another job is not this job's.
TEST_F(Job, DevicesCountEachPhoneOfThisJobOnce) {
  tapped(people(1, 2));
  events.push_back(tap_of(3, {SubjectRef::issued(1)}, kTap + 120'000));
  events.push_back(fx::Ev(kPhone, 4, fx::end(4), kTap + 180'000));
  events.push_back(fx::Ev("other-phone", 1, fx::tap({fx::I(1)}), kTap, "op", 2));
  events.push_back(fx::Ev("other-phone", 2, fx::end(2), kTap + 60'000, "op", 2));
  write();
  const auto r = commit_read(context(), false);
  ASSERT_TRUE(r.ok()) << refusal_tag(r.error().kind);
  EXPECT_EQ(r->devices, 1u);
}

TEST_F(Job, ADamagedLedgerCountsNothingAndStillReads) {
  tapped(people(1, 2));
  write();
  put(scan_dir / "commit.jsonl", "not a row\n");
  auto r = commit_read(context(), false);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->ledger_empty);
  EXPECT_EQ(r->committed, 0u);
  EXPECT_EQ(commit_readiness(std::move(*r)).to_write, 1u);
  fs::remove(scan_dir / "commit.jsonl");
  EXPECT_TRUE(commit_read(context(), false)->ledger_empty);
}

using pexa_platform::testing::bytes_read;

// A ledger of 3,000 rows, each given its photo and kind by `vary`.
std::string long_ledger(const std::function<void(int, pexa_store::ledger::LedgerRow&)>& vary) {
  std::string ledger;
  for (int i = 0; i < 3'000; ++i) {
    pexa_store::ledger::LedgerRow row;
    vary(i, row);
    row.before = {std::string(64, 'a'), 1'000, 5};
    row.after = {std::string(64, 'b'), 1'000, 6};
    row.scan_sha256 = std::string(64, 'c');
    row.at_ms = i;
    ledger += pexa_store::ledger::row_line(row);
  }
  return ledger;
}

TEST_F(Job, AReadingReadsALongLedgerOnce) {
  tapped(people(1, 2));
  write();
  // A ledger grown by many write and reset cycles of photos elsewhere.
  const std::string ledger = long_ledger([&](int i, pexa_store::ledger::LedgerRow& row) {
    row.photo = (dir / "elsewhere" / pexa_test::cat("p", i % 40, ".jpg")).string();
    row.kind = i % 2 ? pexa_store::ledger::RowKind::Restored : pexa_store::ledger::RowKind::Committed;
  });
  put(scan_dir / "commit.jsonl", ledger);
  const auto before = bytes_read();
  auto r = commit_read(context(), false);
  const auto read = bytes_read() - before;
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->ledger_empty);
  EXPECT_EQ(r->committed, 20u) << "the photos whose latest row is a write";
  EXPECT_LT(read, 2 * ledger.size()) << "the ledger of " << ledger.size() << " bytes is read once";
}

// A reading for a caller that takes none of what the commit ledger says (the upload's) reads none
// of it, and answers what a reading that leaves the ledger's counts for later answers, but for
// those counts, which stay 0.
TEST_F(Job, AReadingThatTakesNothingOfTheLedgerLeavesItUnread) {
  tapped(people(1, 2));
  write();
  const std::string ledger = long_ledger([&](int i, pexa_store::ledger::LedgerRow& row) {
    row.photo = (i % 2 ? shoot / "a.jpg" : dir / "elsewhere" / pexa_test::cat("p", i % 40, ".jpg")).string();
    row.kind = pexa_store::ledger::RowKind::Committed;
  });
  put(scan_dir / "commit.jsonl", ledger);
  auto later = commit_read(context(), true, LedgerCounts::WhenAsked);
  ASSERT_TRUE(later.ok());
  const auto before = bytes_read();
  auto unread = commit_read(context(), true, LedgerCounts::Unread);
  const auto read = bytes_read() - before;
  ASSERT_TRUE(unread.ok()) << refusal_tag(unread.error().kind);
  EXPECT_LT(read, ledger.size()) << "the ledger of " << ledger.size() << " bytes is not read";
  EXPECT_FALSE(unread->uncounted);
  EXPECT_FALSE(unread->ledger_empty);
  EXPECT_EQ(unread->plan, later->plan);
  EXPECT_EQ(unread->codes, later->codes);
  EXPECT_EQ(unread->devices, later->devices);
  EXPECT_EQ(unread->studio, later->studio);
  EXPECT_EQ(unread->drawn_names, later->drawn_names);
  EXPECT_EQ(unread->folder, later->folder);
  const CommitReadiness counted = commit_readiness(std::move(*later));
  const CommitReadiness left = commit_readiness(std::move(*unread));
  EXPECT_EQ(left.committed, 0u);
  EXPECT_EQ(left.frames, counted.frames);
  EXPECT_EQ(left.deliveries, counted.deliveries);
  EXPECT_EQ(left.blockers, counted.blockers);
}

// The codes held are opened with the job's names as the reading itself read them, where the
// opening would read the same file under the same key: the sealed names are read once. Names of
// the job in another folder are read there.
TEST_F(Job, TheNamesAreReadOnceForTheCodesHeldToo) {
  tapped(people(1, 2));
  write();
  const auto account = pexa_session::account::AccountHandle::parse("anna");
  ASSERT_TRUE(account);
  const pexa_store::CodesCache codes{"anna", kJob, kDay, {{1, {"code1"}}, {2, {"code2"}}}};
  ASSERT_TRUE(pexa_store::write_codes_cache(rosters, codes, kKey, pexa_store::testing::test_nonce(0x34)).ok());
  const fs::path elsewhere = dir / "Elsewhere";
  fs::create_directories(elsewhere);
  fs::copy(rosters, elsewhere / "anna", fs::copy_options::recursive);
  const fs::path names_file = pexa_store::roster_cache_path(rosters, kJob).filename();
  const struct {
    const char* what;
    fs::path opened_from;
    std::size_t names_opened;
  } cases[] = {
      {"the folder the reading read the names from", dir / "Rosters", 1},
      {"a folder of its own", elsewhere, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<std::int64_t> ids;
    ReadingContext ctx = context();
    ctx.codes_held = [&, h = held](const pexa_jobs::roster::NamesRead& names) {
      const auto opened = pexa_jobs::roster::open_sealed_roster(c.opened_from, *account, kJob, "CODE=", kKey, names);
      if (opened.table) ids = opened.table->roster_ids;
      return h;
    };
    pexa_platform::faults::arm({});
    const auto r = commit_read(ctx, false);
    const auto calls = pexa_platform::faults::disarm();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(ids, (std::set<std::int64_t>{1, 2})) << "the codes opened with the job's names";
    EXPECT_EQ(r->roster.subjects.size(), 2u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const auto& call) {
                              return call.call == pexa_platform::faults::Call::Open && call.path.filename() == names_file;
                            }),
              static_cast<std::ptrdiff_t>(c.names_opened));
  }
}

// Names read ahead of the reading are its own only while they stand for the file as it is: the
// same file, settled before the read began and unchanged since; any other is read afresh.
TEST_F(Job, NamesReadAheadAreTakenOnlyWhileTheFileIsTheOneRead) {
  tapped(people(1, 2));
  write();
  const fs::path names_path = pexa_store::roster_cache_path(rosters, kJob);
  const auto ahead_clock = [] { return pexa_platform::file_clock_now_ns() + 10'000'000'000; };
  const struct {
    const char* what;
    std::function<std::int64_t()> clock;
    bool written_again;
    std::size_t names;
    std::ptrdiff_t opened_by_the_reading;
  } cases[] = {
      {"settled and unchanged: taken", ahead_clock, false, 2, 0},
      {"written again after the read: read afresh", ahead_clock, true, 3, 1},
      {"changed too lately for its stamp to tell: read afresh", pexa_platform::file_clock_now_ns, false, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write();
    ReadingContext ctx = context();
    ctx.names_ahead = std::make_shared<NamesAhead>(names_path, kKey, "anna", kJob, c.clock);
    // A look under another key waits for the read and takes nothing.
    EXPECT_FALSE(ctx.names_ahead->take(names_path, pexa_store::testing::test_key(0x22), "anna", kJob));
    if (c.written_again) {
      pexa_store::CachedRoster r;
      r.account = "anna";
      r.job = kJob;
      r.pulled_at_ms = kDay + 1;
      for (std::int64_t id : {1, 2, 3}) r.roster.subjects.push_back({id, "Given" + std::to_string(id), "Family", {}});
      ASSERT_TRUE(pexa_store::write_roster_cache(names_path, r, kKey, pexa_store::testing::test_nonce(0x35)));
    }
    pexa_platform::faults::arm({});
    const auto read = commit_read(ctx, false);
    const auto calls = pexa_platform::faults::disarm();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->roster.subjects.size(), c.names);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const auto& call) {
                              return call.call == pexa_platform::faults::Call::Open && call.path == names_path;
                            }),
              c.opened_by_the_reading);
  }
}

// A reading of a job whose index, catalog and hidden photos read as they did is handed the photo
// table the job's sheet made of them, not one made again; a photo hidden since gives a table of
// its own, which holds it hidden.
TEST_F(Job, AReadingOfAnUnchangedJobTakesThePhotoTableTheSheetMade) {
  tapped(people(1, 2));
  write();
  const auto sheet = pexa_scan::read_photo_table(scan_dir);
  ASSERT_TRUE(sheet.ok());
  auto r = commit_read(context(), false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->table.get(), sheet->get()) << "the table was made again";
  ASSERT_TRUE(pexa_store::scan::append_hidden(scan_dir, pexa_store::scan::hidden_lines({"a.jpg"}, true, kDay + 7)));
  auto hidden = commit_read(context(), false);
  ASSERT_TRUE(hidden.ok());
  EXPECT_NE(hidden->table.get(), sheet->get());
  EXPECT_TRUE(hidden->table->hidden.contains("a.jpg"));
  EXPECT_FALSE(r->table->hidden.contains("a.jpg")) << "the earlier reading's table is left as it was";
}

TEST_F(Job, EveryLiveCopyUnderAnAttachedFolderCounts) {
  tapped(people(1, 2));
  write();
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.add_root(dir / "second");
  catalog.sources["0-screen.jpg"] = {shoot / "0-screen.jpg", "0-screen.jpg", {}, false, true, std::nullopt};
  catalog.sources["a.jpg"] = {shoot / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  catalog.sources["copy"] = {dir / "second" / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  catalog.sources["held"] = {dir / "second" / "b.jpg", "a.jpg", {}, true, true, std::nullopt};
  catalog.sources["gone"] = {dir / "detached" / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());
  const auto r = readiness();
  EXPECT_EQ(r.frames, 1u);
  EXPECT_EQ(r.code_frames, 2u);
  EXPECT_EQ(r.to_write, 2u);
}

// A plan built by hand over an empty scan directory, for the counts against carried writes.
struct Counts : ::testing::Test {
  pexa_platform::testing::TempDir dir;
  JobReading reading;
  void SetUp() override {
    reading.scan_dir = dir.path();
    reading.ceilings = kPlatformCeilings;
    pexa_core::output::MatchPlan plan;
    for (auto [photo, subject] : std::vector<std::pair<std::string, std::int64_t>>{{"a.jpg", 1}, {"a.jpg", 2}, {"b.jpg", 3}})
      plan.deliveries.push_back({std::nullopt, photo, "B", pexa_core::output::ByCode{}, 0, subject});
    reading.plan.arm = std::move(plan);
  }
};

TEST_F(Counts, WhatTheFilesCarryDecidesWhatIsWrittenAndReset) {
  const struct {
    const char* what;
    Carried carried;
    std::vector<pexa_store::scan::Decision> decisions;
    std::uint32_t to_write, to_reset;
  } cases[] = {
      {"nothing carried", {}, {}, 2, 0},
      {"carrying exactly the plan's people", {{"a.jpg", {std::set<std::int64_t>{1, 2}, 5}}, {"b.jpg", {std::set<std::int64_t>{3}, 5}}}, {}, 0, 0},
      {"a person added since", {{"a.jpg", {std::set<std::int64_t>{1}, 5}}, {"b.jpg", {std::set<std::int64_t>{3}, 5}}}, {}, 1, 0},
      {"no list, no decision since", {{"a.jpg", {std::nullopt, 5}}, {"b.jpg", {std::nullopt, 5}}}, {}, 0, 0},
      {"no list, a decision since", {{"a.jpg", {std::nullopt, 5}}, {"b.jpg", {std::nullopt, 5}}},
       {{"b.jpg", SubjectRef::issued(3), {}, std::nullopt, 6}}, 1, 0},
      {"a photo that left the plan", {{"c.jpg", {std::set<std::int64_t>{4}, 5}}}, {}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobReading r = reading;
    r.carried = c.carried;
    r.decisions = c.decisions;
    const auto out = commit_readiness(std::move(r));
    EXPECT_EQ(out.to_write, c.to_write);
    EXPECT_EQ(out.to_reset, c.to_reset);
    EXPECT_EQ(out.code_frames, 2u);
  }
}

// Per file where the catalog lists sources: a carried write counts under its file's key, whatever
// keys come between or after, and every live copy of a planned photo counts whatever its key.
TEST_F(Counts, PerFileEachCarriedWriteIsFoundUnderItsOwnKey) {
  const auto shoot = dir.path() / "shoot";
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.sources["a.jpg"] = {shoot / "a.jpg", "a.jpg", {}, false, true, std::nullopt};
  catalog.sources["b-copy"] = {shoot / "b-copy.jpg", "b.jpg", {}, false, true, std::nullopt};
  catalog.sources["b.jpg"] = {shoot / "b.jpg", "b.jpg", {}, false, true, std::nullopt};
  catalog.sources["c.jpg"] = {shoot / "c.jpg", "c.jpg", {}, false, true, std::nullopt};
  catalog.sources["h.jpg"] = {shoot / "h.jpg", "a.jpg", {}, true, true, std::nullopt};
  catalog.sources["z.jpg"] = {shoot / "z.jpg", "a.jpg", {}, false, true, std::nullopt};
  reading.catalog = std::make_shared<const pexa_scan::sources::Catalog>(std::move(catalog));
  using S = std::set<std::int64_t>;
  const struct {
    const char* what;
    Carried carried;
    std::uint32_t to_write, to_reset;
  } cases[] = {
      {"nothing carried", {}, 4, 0},
      {"the first copies carry the plan, a photo out of it and a held file carry writes",
       {{"a.jpg", {S{1, 2}, 5}}, {"b-copy", {S{3}, 5}}, {"c.jpg", {S{4}, 5}}, {"h.jpg", {S{1}, 5}}, {"m.jpg", {S{1}, 5}}},
       2, 1},
      {"the last copies carry, one with someone else", {{"b.jpg", {S{9}, 5}}, {"z.jpg", {S{1, 2}, 5}}, {"zz", {S{}, 5}}}, 3, 0},
      {"only keys before and after every file's", {{"0", {S{1}, 5}}, {"zzz", {S{1}, 5}}}, 4, 0},
      {"every file carries", {{"a.jpg", {S{1, 2}, 5}}, {"b-copy", {S{3}, 5}}, {"b.jpg", {S{3}, 5}}, {"c.jpg", {S{}, 5}},
                              {"h.jpg", {S{1}, 5}}, {"z.jpg", {S{2}, 5}}},
       1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobReading r = reading;
    r.carried = c.carried;
    const auto out = commit_readiness(std::move(r));
    EXPECT_EQ(out.code_frames, 4u);
    EXPECT_EQ(out.to_write, c.to_write);
    EXPECT_EQ(out.to_reset, c.to_reset);
  }
}

TEST_F(Counts, EachPersonCountsOnceHoweverManyPhotosNameThem) {
  pexa_core::output::MatchPlan plan;
  for (auto [photo, subject] : std::vector<std::pair<std::string, std::int64_t>>{
           {"a.jpg", 7}, {"b.jpg", 3}, {"b.jpg", 7}, {"c.jpg", 3}, {"d.jpg", 9}, {"e.jpg", 7}})
    plan.deliveries.push_back({std::nullopt, photo, "B", pexa_core::output::ByCode{}, 0, subject});
  reading.plan.arm = std::move(plan);
  const auto out = commit_readiness(reading);
  EXPECT_EQ(out.subjects, 3u);
  EXPECT_EQ(out.deliveries, 6u);
  EXPECT_EQ(out.frames, 5u);
}

TEST_F(Counts, HeldOutPhotosThatCarryAWriteAreTheEarlierOnes) {
  reading.ceilings = {1, std::nullopt};
  reading.carried = {{"a.jpg", {std::set<std::int64_t>{1, 2}, 5}}};
  const auto out = commit_readiness(reading);
  ASSERT_TRUE(out.over_code_limit);
  EXPECT_EQ(out.over_code_limit->earlier, 1u);
  EXPECT_FALSE(out.over_code_limit->upload_covers);
  EXPECT_EQ(out.to_reset, 1u) << "its write comes out";
  EXPECT_EQ(out.code_frames, 1u);
}

// A photo over the code limit still counts among the frames, deliveries and subjects; the upload covers
// it only where the subject ceiling is known and no smaller than the names it holds.

// The photos over the code limit are listed in the byte order of their names.
TEST_F(Counts, PhotosOverTheLimitComeInTheOrderOfTheirNames) {
  pexa_core::output::MatchPlan plan;
  for (auto [photo, subject] : std::vector<std::pair<std::string, std::int64_t>>{
           {"z.jpg", 1}, {"z.jpg", 2}, {"B.jpg", 3}, {"B.jpg", 4}, {"a.jpg", 5}, {"a.jpg", 6}, {"a.jpg", 7}, {"c.jpg", 8}})
    plan.deliveries.push_back({std::nullopt, photo, "B", pexa_core::output::ByCode{}, 0, subject});
  reading.plan.arm = std::move(plan);
  reading.ceilings = {1, 50};
  const auto out = commit_readiness(reading);
  ASSERT_TRUE(out.over_code_limit);
  std::vector<std::string> names;
  for (const auto& p : out.over_code_limit->photos) names.push_back(p.frame);
  EXPECT_EQ(names, (std::vector<std::string>{"B.jpg", "a.jpg", "z.jpg"}));
  EXPECT_EQ(out.over_code_limit->photos[1].named, 3u);
  EXPECT_EQ(out.code_frames, 1u);
}

TEST_F(Counts, OverTheCodeLimitAndWhetherTheUploadCoversIt) {
  const struct { std::optional<std::uint32_t> ceiling; bool covers; } cases[] = {{std::nullopt, false}, {2, true}, {1, false}, {3, true}};
  for (const auto& c : cases) {
    JobReading r = reading;
    r.ceilings = {1, c.ceiling};
    const auto out = commit_readiness(std::move(r));
    ASSERT_TRUE(out.over_code_limit);
    EXPECT_EQ(out.over_code_limit->upload_covers, c.covers);
    EXPECT_EQ(out.over_code_limit->limit, 1u);
    ASSERT_EQ(out.over_code_limit->photos.size(), 1u);
    EXPECT_EQ(out.over_code_limit->photos[0].named, 2u);
    EXPECT_EQ(out.frames, 2u);
    EXPECT_EQ(out.deliveries, 3u);
    EXPECT_EQ(out.subjects, 3u);
    EXPECT_EQ(out.code_frames, 1u);
    EXPECT_EQ(out.over_code_limit->earlier, 0u);
  }
  JobReading r = reading;
  r.ceilings = {2, 1};
  EXPECT_FALSE(commit_readiness(std::move(r)).over_code_limit);
}

TEST_F(Counts, ABlockedReadingWritesAndResetsNothing) {
  // A catalog whose one live file carries a write the plan no longer names.
  const auto shoot = dir.path() / "shoot";
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.sources["c.jpg"] = {shoot / "c.jpg", "c.jpg", {}, false, true, std::nullopt};
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, dir.path()).ok());
  reading.carried = {{"c.jpg", {std::set<std::int64_t>{4}, 5}}};
  ASSERT_EQ(commit_readiness(reading).to_reset, 1u);
  reading.plan.arm = pexa_core::output::Blocked{{pexa_core::output::UnboundWalkUp{"A", 9}}, {}, kJob};
  const auto out = commit_readiness(reading);
  EXPECT_EQ(out.blockers.size(), 1u);
  EXPECT_EQ(out.code_frames + out.to_write + out.to_reset, 0u);
}

TEST(CommitRecords, CountsSaturateAndRefusalsKeepTheirShape) {
  pexa_core::event::Finding gap = pexa_core::event::Finding::SeqGap{1, "p", 5'000'000'000, 5'000'000'001};
  EXPECT_EQ(to_json(pexa_core::output::Blocker{pexa_core::output::Integrity{gap}}).dump(),
            R"({"blocker":"integrity","finding":{"finding":"seq-gap","device":"p","missingFrom":4294967295,"missingThrough":4294967295}})");
  EXPECT_EQ(to_json(pexa_core::output::Blocker{pexa_core::output::UnboundWalkUp{"A", 5'000'000'000}}).dump(),
            R"({"blocker":"unbound-walk-up","device":"A","seq":4294967295})");
  EXPECT_EQ(to_json(CommitReading{0, {CommitRefusal::of(CommitRefusal::Kind::NoFolder)}}).dump(),
            R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":"no-folder"}}})");
  EXPECT_EQ(to_json(CommitRefusal::not_calibrated("X1")).dump(), R"({"refusal":"not-calibrated","body":"X1"})");
  const auto read = to_json(CommitReading{3, {CommitReadiness{}}});
  EXPECT_EQ(read["reading"]["detail"]["overCodeLimit"], nullptr);
  EXPECT_EQ(read["reading"]["detail"].size(), 14u);
}




// How long the job was looked over before its first commit goes into that commit's rows, and only
// where the clock reads at or after the scan's first finish.
TEST_F(Job, TheReviewTimeGoesIntoTheFirstCommitsRowsOnly) {
  tapped(people(1, 1));
  struct C { const char* what; std::optional<std::int64_t> first; std::int64_t finished; std::int64_t at; std::optional<std::int64_t> review; } cs[] = {
      {"from the first finish", kDay + 5, kDay + 9, kDay + 5 + 60'000, 60'000},
      {"from the scanned state's finish without a first", std::nullopt, kDay + 9, kDay + 9 + 1'000, 1'000},
      {"a clock before the finish", kDay + 5, kDay + 9, kDay, std::nullopt},
  };
  for (const auto& c : cs) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scan_dir);
    pexa_scan::testing::put(shoot / "a.jpg", pexa_photo::synth::copyright_jpeg("Photo by X"));
    write(pexa_store::scan::Persisted::Scanned{c.finished});
    auto record = *pexa_store::scan::read_scan_file(scan_dir);
    record.first_scanned_at_ms = c.first;
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir, record));
    PassJob job;
    job.reading = std::make_shared<ReadingContext>(context());
    job.codes = {{1, "ab12", true}};
    job.at_ms = c.at;
    const auto out = pass_step(job);
    ASSERT_TRUE(out.written()) << (out.refused() ? refusal_tag(out.refused()->kind) : "blocked");
    EXPECT_EQ(out.written()->written, 1u);
    pexa_embed::ledger::Ledger l(scan_dir);
    auto rows = *pexa_embed::ledger::read_rows(l);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].review_ms, c.review);
    // A second commit, with rows already in the ledger, carries none.
    pexa_scan::testing::put(shoot / "a.jpg", pexa_photo::synth::copyright_jpeg("Photo by X"));
    job.codes = {{1, "cd34", true}};
    job.reading = std::make_shared<ReadingContext>(context());
    const auto again = pass_step(job);
    rows = *pexa_embed::ledger::read_rows(l);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[1].review_ms.has_value());
  }
}

// Each file a pass writes carries its own photo's codes and people: a photo with a copy in a
// second folder (whose key comes first in the catalog) and a photo of somebody else.
TEST_F(Job, EachFileIsWrittenWithItsOwnPhotosCodesAndPeople) {
  add(rows, shot_after_tap("b.jpg", 105'000));
  subjects = {1, 2};
  events = {tap_of(1, people(1, 1), kTap), tap_of(2, people(2, 1), kTap + 100'000),
            fx::Ev(kPhone, 3, fx::end(3), kTap + 200'000)};
  const fs::path second = dir / "second";
  for (const auto& f : {shoot / "a.jpg", shoot / "b.jpg", second / "a.jpg"})
    pexa_scan::testing::put(f, pexa_photo::synth::copyright_jpeg("Photo by X"));
  write();
  auto catalog = pexa_scan::sources::Catalog::fresh(shoot);
  catalog.add_root(second);
  // Each file as the scan stamped it.
  const auto source = [](const fs::path& p, std::string photo) {
    pexa_scan::sources::SourceEntry e{p, std::move(photo)};
    e.digest = pexa_embed::ifd0::sha256_parts({pexa_platform::read_file(p).value()});
    e.stamp = pexa_photo::file_stamp::sha256_file(p);
    return e;
  };
  catalog.sources["0-screen.jpg"] = {shoot / "0-screen.jpg", "0-screen.jpg", {}, false, true, std::nullopt};
  catalog.sources["a-copy"] = source(second / "a.jpg", "a.jpg");
  catalog.sources["a.jpg"] = source(shoot / "a.jpg", "a.jpg");
  catalog.sources["b.jpg"] = source(shoot / "b.jpg", "b.jpg");
  ASSERT_TRUE(pexa_scan::sources::write_catalog(catalog, scan_dir).ok());
  PassJob job;
  job.reading = std::make_shared<ReadingContext>(context());
  job.codes = {{1, "ab12", true}, {2, "cd34", true}};
  job.at_ms = kDay + 60'000;
  const auto out = pass_step(job);
  ASSERT_TRUE(out.written()) << (out.refused() ? refusal_tag(out.refused()->kind) : "blocked");
  EXPECT_EQ(out.written()->written, 3u);
  EXPECT_TRUE(out.written()->refused.empty());
  pexa_embed::ledger::Ledger l(scan_dir);
  std::map<std::string, std::vector<std::int64_t>> people_of;
  const auto rows_read = pexa_embed::ledger::read_rows(l);
  ASSERT_TRUE(rows_read.ok());
  for (const auto& row : *rows_read) people_of[row.photo] = row.subjects.value_or(std::vector<std::int64_t>{});
  const std::map<std::string, std::vector<std::int64_t>> want = {
      {(second / "a.jpg").string(), {1}}, {(shoot / "a.jpg").string(), {1}}, {(shoot / "b.jpg").string(), {2}}};
  EXPECT_EQ(people_of, want);
  for (const auto& [file, code] : {std::pair{second / "a.jpg", "CODE=ab12"}, {shoot / "a.jpg", "CODE=ab12"}, {shoot / "b.jpg", "CODE=cd34"}}) {
    const std::string bytes = pexa_platform::read_file(file).value();
    EXPECT_NE(bytes.find(code), std::string::npos) << file << " carries " << code;
  }
}

// The source versions a pass saves are those the job's scan folder held before it, with the files
// it wrote: a stamp of a file the pass does not touch stays for the next reading.
TEST_F(Job, APassSavesTheSourceVersionsItFoundWithThoseOfItsOwnWrites) {
  tapped(people(1, 1));
  pexa_scan::testing::put(shoot / "a.jpg", pexa_photo::synth::copyright_jpeg("Photo by X"));
  write();
  const fs::path elsewhere = shoot / "elsewhere.jpg";
  {
    auto versions = pexa_store::scan::SourceVersions::read(scan_dir);
    versions.record(elsewhere, pexa_core::photo::FileStamp::content({}), std::string(64, 'a'));
    ASSERT_TRUE(versions.write());
  }
  PassJob job;
  job.reading = std::make_shared<ReadingContext>(context());
  job.codes = {{1, "ab12", true}};
  job.at_ms = kDay + 60'000;
  const auto out = pass_step(job);
  ASSERT_TRUE(out.written()) << (out.refused() ? refusal_tag(out.refused()->kind) : "blocked");
  EXPECT_EQ(out.written()->written, 1u);
  const auto saved = pexa_store::scan::SourceVersions::read(scan_dir).snapshot();
  const auto kept = saved.find(pexa_store::scan::version_key(elsewhere));
  ASSERT_NE(kept, saved.end()) << "the stamp found before the pass";
  EXPECT_EQ(kept->second.sha256, std::string(64, 'a'));
  EXPECT_TRUE(saved.contains(pexa_store::scan::version_key(shoot / "a.jpg"))) << "the file written";
}

// A job blocked after a write answers with the readiness reading's counts, the file carrying that
// write among them, as the readiness itself reads them.
TEST_F(Job, ABlockedPassAnswersWithTheReadinessOfTheJob) {
  tapped(people(1, 1));
  pexa_scan::testing::put(shoot / "a.jpg", pexa_photo::synth::copyright_jpeg("Photo by X"));
  write();
  PassJob job;
  job.reading = std::make_shared<ReadingContext>(context());
  job.codes = {{1, "ab12", true}};
  job.at_ms = kDay + 60'000;
  ASSERT_TRUE(pass_step(job).written());
  // A tap after the session's end blocks the job.
  events.push_back(fx::Ev(kPhone, 3, fx::tap({fx::I(1)}), kTap + 70'000));
  write();
  job.reading = std::make_shared<ReadingContext>(context());
  const auto out = pass_step(job);
  const auto* blocked = std::get_if<CommitReadiness>(&out.arm);
  ASSERT_NE(blocked, nullptr) << (out.refused() ? refusal_tag(out.refused()->kind) : "written");
  const auto read = readiness();
  EXPECT_EQ(blocked->blockers.size(), 1u);
  EXPECT_EQ(blocked->blockers, read.blockers);
  EXPECT_EQ(blocked->committed, 1u);
  EXPECT_EQ(blocked->committed, read.committed);
}

// What a phone records after its session's end: clock readings, flags and coverage notes are not
// work and stop nothing; a tap does; a tap of another job on the same phone is that job's.
TEST_F(Job, WhatAPhoneRecordsAfterItsEnd) {
  using pexa_core::event::FlagKind;
  using pexa_core::event::FlagState;
  tapped(people(1, 1));
  const auto base = std::vector<LogEvent>{tap_of(1, {SubjectRef::issued(1)}, kTap), fx::Ev(kPhone, 2, fx::end(2), kTap + 60'000)};
  struct C { const char* what; std::vector<LogEvent> late; std::size_t blockers; std::uint32_t informational; } cs[] = {
      {"clock syncs and flags after the end",
       {fx::Ev(kPhone, 3, fx::clock(), kTap + 70'000), fx::Ev(kPhone, 4, fx::flag(fx::I(1), FlagKind::NeedsReview, FlagState::Raised), kTap + 80'000)},
       0, 0},
      {"a coverage note after the end", {fx::Ev(kPhone, 3, fx::coverage(fx::I(1), pexa_core::event::CoverageState::Owed), kTap + 70'000)}, 0, 0},
      {"a tap after the end blocks", {fx::Ev(kPhone, 3, fx::tap({fx::I(1)}), kTap + 70'000)}, 1, 0},
      {"another job's late tap on the phone is not this job's", {fx::Ev(kPhone, 3, fx::tap({fx::I(1)}), kTap + 70'000, "op", 2)}, 0, 0},
  };
  for (const auto& c : cs) {
    SCOPED_TRACE(c.what);
    events = base;
    events.insert(events.end(), c.late.begin(), c.late.end());
    write();
    const auto r = readiness();
    EXPECT_EQ(r.blockers.size(), c.blockers);
    EXPECT_EQ(r.informational, c.informational);
    if (c.blockers == 1) {
      EXPECT_EQ(to_json(r.blockers[0])["finding"]["finding"], "events-after-session-end");
    }
  }
}

// Every finding arm in its wire form, positions clamped, and the ceiling blocker's.
TEST(CommitRecords, EveryFindingArmAndTheCeilingBlockerKeepTheirShape) {
  using F = pexa_core::event::Finding;
  using pexa_core::event::EventId;
  using pexa_core::event::ProvisionalRef;
  const std::uint64_t big = 5'000'000'000;
  struct C { F f; std::string json; } cs[] = {
      {F::MissingSessionEnd{1, "p"}, R"({"finding":"missing-session-end","device":"p"})"},
      {F::TruncatedSession{1, "p", 3, big}, R"({"finding":"truncated-session","device":"p","missingFrom":3,"missingThrough":4294967295})"},
      {F::EventsAfterSessionEnd{1, "p", 3, 9}, R"({"finding":"events-after-session-end","device":"p","endSeq":3,"lastSeq":9})"},
      {F::RepeatedSessionEnd{1, "p", {3, big}}, R"({"finding":"repeated-session-end","device":"p","at":[3,4294967295]})"},
      {F::InconsistentSessionEnd{1, "p", 3, 9}, R"({"finding":"inconsistent-session-end","device":"p","endSeq":3,"lastSeq":9})"},
      {F::ContestedSeq{1, "p", big, 2}, R"({"finding":"contested-seq","device":"p","seq":4294967295,"variants":2})"},
      {F::DanglingSupersession{1, "p", EventId{"p", 4}, EventId{"q", 2}},
       R"({"finding":"dangling-supersession","device":"p","event":{"device":"p","seq":4},"target":{"device":"q","seq":2}})"},
      {F::BranchedSupersession{1, EventId{"q", 2}, {EventId{"p", 4}, EventId{"r", 5}}},
       R"({"finding":"branched-supersession","target":{"device":"q","seq":2},"superseders":[{"device":"p","seq":4},{"device":"r","seq":5}]})"},
      {F::MisdirectedSupersession{1, "p", EventId{"p", 4}, EventId{"q", 2}},
       R"({"finding":"misdirected-supersession","device":"p","event":{"device":"p","seq":4},"target":{"device":"q","seq":2}})"},
      {F::SupersessionAcrossActors{1, "p", EventId{"p", 4}, EventId{"q", 2}, "a", "b"},
       R"({"finding":"supersession-across-actors","device":"p","event":{"device":"p","seq":4},"target":{"device":"q","seq":2}})"},
      {F::ContestedBinding{1, ProvisionalRef{"p", 7}, {-3, 5}},
       R"({"finding":"contested-binding","provisional":{"device":"p","seq":7},"subjects":[-3,5]})"},
      {F::ForeignBinding{1, "q", ProvisionalRef{"p", 7}}, R"({"finding":"foreign-binding","binder":"q","provisional":{"device":"p","seq":7}})"},
  };
  for (const auto& c : cs) EXPECT_EQ(to_json(c.f).dump(), c.json);
  EXPECT_EQ(to_json(pexa_core::output::Blocker{pexa_core::output::OverSubjectCeiling{"a/b.jpg", big, 50}}).dump(),
            R"({"blocker":"over-subject-ceiling","frame":"a/b.jpg","named":4294967295,"ceiling":50})");
}
}  // namespace
}  // namespace pexa_commit

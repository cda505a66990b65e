#include "desktop/subjects/subjects.hpp"

#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>

#include "desktop/flags/flags.hpp"
#include "desktop/popup.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/journal/flag_append.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/tests/test_keys.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/tests/peer_fixtures.hpp"

namespace pexa_desktop::subjects {
namespace {

namespace fs = std::filesystem;
namespace timeline = pexa_scan::names::dto;
using pexa_platform::testing::TempDir;

constexpr std::int64_t kJob = 7;
const pexa_store::RosterKey kKey = pexa_store::testing::test_key(0x10);

template <class T>
T run(Runtime& runtime, Task<T> task) {
  return asio::co_spawn(runtime.workers(), std::move(task), asio::use_future).get();
}

pexa_store::CachedRoster roster_of(std::int64_t job, std::vector<pexa_core::roster::Subject> subjects) {
  pexa_store::CachedRoster r;
  r.account = "anna";
  r.job = job;
  r.studio = 55;
  r.pulled_at_ms = 1'700'000'000'000;
  r.roster.subjects = std::move(subjects);
  r.roster.dimensions = {pexa_core::roster::GroupDimension{std::nullopt, "Group", {"4A", "5B"}}};
  return r;
}

std::vector<pexa_core::roster::Subject> two() {
  return {{1, "Ann", "Lee", {{"Group", "4A"}}}, {2, "Bo", "Zed", {{"Group", "5B"}}}};
}

Asked asked() { return Asked{"", {}, dto::SubjectOrderDto::GivenName, std::nullopt}; }

struct SubjectsFixture : ::testing::Test {
  TempDir dir;
  DataFolders folders{dir / "Rosters", dir / "Journals", dir / "Jobs", dir / "Scans"};
  Subjects names{folders};
  Runtime runtime{2, 2};
  std::optional<std::string> account = "anna";
  std::optional<pexa_store::RosterKey> key = kKey;
  std::optional<std::string> device = "desk-1";
  std::function<void()> while_reading;
  std::atomic<int> key_reads{0};

  void TearDown() override { runtime.stop(); }

  fs::path roster_path(std::int64_t job = kJob) { return pexa_store::roster_cache_path(folders.rosters / "anna", job); }
  void write(const pexa_store::CachedRoster& r, const fs::path& at) {
    ASSERT_TRUE(pexa_store::write_roster_cache(at, r, kKey, pexa_store::testing::test_nonce(0x33)));
  }

  OpenSources sources() {
    OpenSources s;
    s.account = [this] { return account; };
    s.roster_key = [this] {
      ++key_reads;
      return key;
    };
    s.device_id = [this] { return device; };
    s.directory = [this]() -> std::optional<pexa_session::directory::MemberDirectory> {
      if (while_reading) while_reading();
      pexa_session::directory::MemberDirectory d;
      d.person_id = "person-1";
      d.expires_at_ms = 4'000'000'000'000;
      d.providers = {{"gotphoto", {{55, {{"person-1", "Pat", std::nullopt}, {"person-2", "Sam", std::nullopt}}}}}};
      return d;
    };
    return s;
  }

  SubjectsView open(bool reread = false, std::int64_t job = kJob) {
    const OpenSources s = sources();
    return run(runtime, names.open(runtime, s, job, asked(), reread));
  }
};

TEST_F(SubjectsFixture, RefusalsInTheirOrder) {
  write(roster_of(kJob, two()), roster_path());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    SubjectsRefusal want;
    bool reread = true;
  } cases[] = {
      {"nothing signed in, names held", [this] { account.reset(); }, SubjectsRefusal::NoLogin, false},
      {"the keychain refuses, names held", [this] { key.reset(); }, SubjectsRefusal::NoKey, false},
      {"an all-zero key", [this] { key = pexa_store::RosterKey{}; }, SubjectsRefusal::NoKey},
      {"never downloaded", [this] { fs::remove(roster_path()); }, SubjectsRefusal::NotHere},
      {"another job's file",
       [this] {
         write(roster_of(8, two()), dir / "other.roster");
         fs::rename(dir / "other.roster", roster_path());
       },
       SubjectsRefusal::CouldNotBeRead},
      {"framed by a newer build",
       [this] {
         auto text = pexa_platform::read_file(roster_path()).value();
         const auto at = text.find("\"version\":3");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 11, "\"version\":4");
         ASSERT_TRUE(pexa_platform::replace_file(roster_path(), text).ok());
       },
       SubjectsRefusal::WrittenByANewerBuild},
      {"nobody on it", [this] { write(roster_of(kJob, {}), roster_path()); }, SubjectsRefusal::NobodyOnThisJob},
  };
  for (const auto& c : cases) {
    write(roster_of(kJob, two()), roster_path());
    account = "anna";
    key = kKey;
    ASSERT_EQ(open(true).refusal, std::nullopt) << c.what;
    c.arrange();
    const SubjectsView v = open(c.reread);
    EXPECT_EQ(v.refusal, c.want) << c.what;
    EXPECT_EQ(v.job, kJob) << c.what;
    EXPECT_EQ(v.everyone, 0u) << c.what;
    EXPECT_EQ(v.offered_flags.size(), 3u) << c.what;
  }
}

TEST_F(SubjectsFixture, HeldNamesAnswerUntilReread) {
  write(roster_of(kJob, two()), roster_path());
  const SubjectsView first = open();
  ASSERT_EQ(first.refusal, std::nullopt);
  EXPECT_EQ(first.everyone, 2u);
  EXPECT_EQ(first.flags_offer.not_offered, std::nullopt);
  EXPECT_EQ(names.reads(), 1u);

  fs::remove(roster_path());
  EXPECT_EQ(open().everyone, 2u);  // from memory
  EXPECT_EQ(names.reads(), 1u);
  EXPECT_EQ(names.reference_of(kJob, "subject:2"), SubjectRef::issued(2));
  EXPECT_EQ(names.reference_of(kJob + 1, "subject:2"), std::nullopt);

  EXPECT_EQ(open(true).refusal, SubjectsRefusal::NotHere);
  EXPECT_EQ(names.reference_of(kJob, "subject:2"), std::nullopt);
  EXPECT_EQ(open().refusal, SubjectsRefusal::NotHere);
}

// Another job's names replace those held; a refused read lets them go, while a refusal before any
// read leaves them; a machine without its device identity still shows the names, without marks.
TEST_F(SubjectsFixture, TheHeldSlotAcrossJobsAndRefusals) {
  write(roster_of(kJob, two()), roster_path());
  write(roster_of(kJob + 1, two()), roster_path(kJob + 1));
  ASSERT_EQ(open().refusal, std::nullopt);
  ASSERT_EQ(open(false, kJob + 1).refusal, std::nullopt);
  EXPECT_EQ(names.reference_of(kJob, "subject:1"), std::nullopt) << "K replaced J";
  EXPECT_EQ(names.reference_of(kJob + 1, "subject:1"), SubjectRef::issued(1));
  ASSERT_EQ(open().refusal, std::nullopt);
  EXPECT_EQ(open(false, kJob + 2).refusal, SubjectsRefusal::NotHere);
  EXPECT_EQ(names.reference_of(kJob, "subject:1"), std::nullopt) << "a refused read of K drops J";
  ASSERT_EQ(open().refusal, std::nullopt);
  account.reset();
  EXPECT_EQ(open(false, kJob + 2).refusal, SubjectsRefusal::NoLogin);
  EXPECT_EQ(names.reference_of(kJob, "subject:1"), SubjectRef::issued(1)) << "no-login leaves the slot";
  account = "anna";
  key.reset();
  EXPECT_EQ(open(true).refusal, SubjectsRefusal::NoKey);
  EXPECT_EQ(names.reference_of(kJob, "subject:1"), SubjectRef::issued(1)) << "no-key leaves the slot";
  key = kKey;
  device.reset();
  const SubjectsView v = open(true);
  EXPECT_EQ(v.refusal, std::nullopt);
  EXPECT_EQ(v.everyone, 2u);
  EXPECT_NE(v.flags_offer.not_offered, std::nullopt);
}

// Colleagues' journals with vouched batches make the journals read, a person's taps summed across
// handsets with the later instant; this machine's own journal framed by a newer build leaves the
// names whole but every row untapped.
TEST_F(SubjectsFixture, ColleaguesJournalsAreReadAndAnUnreadableOwnJournalLeavesTheNames) {
  namespace st = pexa_store::testing;
  write(roster_of(kJob, two()), roster_path());
  const fs::path jdir = folders.journals / "desk-1" / "7";
  fs::create_directories(jdir);
  EXPECT_EQ(open(true).journals.state, JournalsRead::State::NothingHere);
  auto ev = [](std::uint64_t seq, std::int64_t id) {
    return st::event(seq, "phone-9", kJob,
                     pexa_store::LogEventKind::Tap{pexa_core::event::SubjectSet::from({SubjectRef::issued(id)}).value()});
  };
  auto ev2 = [](std::uint64_t seq, std::int64_t id) {
    return st::event(seq, "phone-8", kJob,
                     pexa_store::LogEventKind::Tap{pexa_core::event::SubjectSet::from({SubjectRef::issued(id)}).value()});
  };
  std::vector<pexa_store::RelayedBatch> batches = {
      st::batch(st::line(st::header(kJob, "phone-9", 5, 55)) + st::line(ev(1, 1)) + st::line(ev(2, 1))),
  };
  auto r = pexa_store::append_peer_batch(jdir, "phone-9", "key-9", 1, 0, batches);
  ASSERT_TRUE(r.ok());
  std::vector<pexa_store::RelayedBatch> b2 = {st::batch(st::line(st::header(kJob, "phone-8", 5, 55)) + st::line(ev2(5, 1)))};
  ASSERT_TRUE(pexa_store::append_peer_batch(jdir, "phone-8", "key-8", 1, 0, b2).ok());
  const SubjectsView v = open(true);
  EXPECT_EQ(v.journals.state, JournalsRead::State::Read);
  ASSERT_EQ(v.rows.size(), 2u);
  for (const auto& row : v.rows) {
    EXPECT_EQ(row.taps, row.key == "subject:1" ? 3u : 0u) << row.key;
    EXPECT_EQ(row.latest_tap_at_ms, row.key == "subject:1" ? std::optional<std::int64_t>(st::event(5, "phone-8").wall_ms) : std::nullopt)
        << row.key;
  }
  // This machine's own journal framed by a newer build.
  {
    std::ofstream out(jdir / "journal.jsonl", std::ios::binary);
    out << st::line(st::header(kJob, "desk-1", 99, 55));
  }
  const SubjectsView n = open(true);
  EXPECT_EQ(n.journals.state, JournalsRead::State::CouldNotBeRead);
  EXPECT_EQ(n.everyone, 2u);
  for (const auto& row : n.rows) EXPECT_EQ(row.taps, 0u);
}

TEST_F(SubjectsFixture, TwoCallsTogetherReadOnce) {
  write(roster_of(kJob, two()), roster_path());
  const OpenSources s = sources();
  auto a = asio::co_spawn(runtime.workers(), names.open(runtime, s, kJob, asked(), false), asio::use_future);
  auto b = asio::co_spawn(runtime.workers(), names.open(runtime, s, kJob, asked(), false), asio::use_future);
  EXPECT_EQ(a.get().everyone, 2u);
  EXPECT_EQ(b.get().everyone, 2u);
  EXPECT_EQ(names.reads(), 1u);
}

TEST_F(SubjectsFixture, ACloseDuringAReadLeavesNothingHeld) {
  write(roster_of(kJob, two()), roster_path());
  while_reading = [this] { names.close(); };
  EXPECT_EQ(open().everyone, 2u);  // the reply still goes out
  while_reading = nullptr;
  EXPECT_EQ(names.reference_of(kJob, "subject:1"), std::nullopt);
  EXPECT_EQ(open().everyone, 2u);
  EXPECT_EQ(names.reads(), 2u);
}

TEST_F(SubjectsFixture, MarksWrittenHereStandAndTheLogNamesTheirAuthor) {
  write(roster_of(kJob, two()), roster_path());
  ASSERT_EQ(open().refusal, std::nullopt);
  const auto ref = names.reference_of(kJob, "subject:2");
  ASSERT_TRUE(ref);
  const flag::Authorship author{"desk-1", "person-1", 55};
  auto clock = [] { return std::optional(pexa_platform::ClockReading{"BOOT", 1'700'000'100'000, 5, 60}); };
  EXPECT_EQ(flag::write_flag(folders.journals, *ref, author, kJob, FlagKind::NeedsReview, true, clock).outcome,
            flag::FlagWritten::Outcome::Saved);

  // On disk: a clock sample, then the flag with no mark before it.
  const auto journal = pexa_store::read_journal_file(folders.journals / "desk-1" / "7" / "journal.jsonl");
  ASSERT_EQ(journal.kind, pexa_store::JournalFile::Kind::Parsed);
  const auto& records = journal.parsed.records;
  ASSERT_GE(records.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<pexa_store::ClockSample>(records[records.size() - 2].arm));
  const auto& flagged = std::get<pexa_store::LogEvent>(records.back().arm);
  EXPECT_EQ(std::get<pexa_store::LogEventKind::SubjectFlag>(flagged.kind.arm).after_ms, std::nullopt);

  const SubjectsView v = open(true);
  EXPECT_EQ(v.journals.state, JournalsRead::State::NothingHere);  // only this machine's own journal
  const auto& bo = v.rows[1];
  EXPECT_EQ(bo.flags, (std::vector<dto::FlagKindDto>{dto::FlagKindDto::NeedsReview}));

  // A colleague clears it: named while the member names are in use, never after; this operator
  // is named by their own identity either way.
  const flag::Authorship colleague{"desk-1", "person-2", 55};
  ASSERT_EQ(flag::write_flag(folders.journals, *ref, colleague, kJob, FlagKind::NeedsReview, false, clock).outcome,
            flag::FlagWritten::Outcome::Saved);
  ASSERT_EQ(open(true).rows[1].flags, std::vector<dto::FlagKindDto>{});
  auto log_at = [&](std::int64_t now, std::int64_t job = kJob, std::string key = "subject:2") {
    return names.with_held(job, [&](const Opened& o) { return timeline_of(o, key, dto::SubjectOrderDto::GivenName, now); });
  };
  const auto in_use = log_at(1'800'000'000'000);
  ASSERT_EQ(in_use.size(), 2u);
  EXPECT_EQ(in_use[0].kind, (timeline::SubjectEntryKindDto{timeline::SubjectEntryKindDto::Flag{dto::FlagKindDto::NeedsReview, true}}));
  EXPECT_TRUE(in_use[0].mine);
  EXPECT_EQ(in_use[0].actor, (timeline::ActorDto{"person-1", "Pat"}));
  EXPECT_EQ(in_use[1].actor, (timeline::ActorDto{"person-2", "Sam"}));
  const auto expired = log_at(5'000'000'000'000);
  EXPECT_EQ(expired[0].actor, (timeline::ActorDto{"person-1", "Pat"}));
  EXPECT_EQ(expired[1].actor, (timeline::ActorDto{"person-2", std::nullopt}));
  EXPECT_TRUE(log_at(1'800'000'000'000, kJob + 1).empty());
  EXPECT_TRUE(log_at(1'800'000'000'000, kJob, "SUBJECT:2").empty());
}

// Presses made together wait their turn: each reaches the journal, none finds it already open for
// writing.
TEST(WriteFlag, PressesMadeTogetherAreWrittenOneAtATime) {
  TempDir dir;
  Runtime runtime{4, 4};
  flag::Flags flags{DataFolders{dir / "Rosters", dir / "Journals", dir / "Jobs", dir / "Scans"}};
  const flag::Authorship author{"desk-1", "person-1", 55};
  auto clock = [] { return std::optional(pexa_platform::ClockReading{"BOOT", 1'700'000'100'000, 5, 60}); };
  constexpr int kPresses = 8;
  std::vector<std::future<flag::WriteOutcome>> pending;
  for (int i = 0; i < kPresses; ++i) {
    std::function<flag::WriteOutcome()> work = [&flags, &author, &clock, i] {
      return flag::write_flag(flags.folders().journals, SubjectRef::issued(1 + i), author, kJob, FlagKind::NeedsReview,
                              true, clock);
    };
    pending.push_back(
        asio::co_spawn(runtime.workers(), flags.write_in_turn(runtime, std::move(work)), asio::use_future));
  }
  for (auto& p : pending) {
    const auto written = p.get();
    EXPECT_EQ(written.outcome, flag::FlagWritten::Outcome::Saved) << written.fault;
  }
  runtime.stop();
  const auto journal = pexa_store::read_journal_file(dir / "Journals" / "desk-1" / "7" / "journal.jsonl");
  ASSERT_EQ(journal.kind, pexa_store::JournalFile::Kind::Parsed);
  std::set<SubjectRef> flagged;
  for (const auto& r : journal.parsed.records)
    if (const auto* e = r.get<pexa_store::LogEvent>())
      if (const auto* f = std::get_if<pexa_store::LogEventKind::SubjectFlag>(&e->kind.arm)) flagged.insert(f->subject);
  EXPECT_EQ(flagged.size(), static_cast<std::size_t>(kPresses));
}

}  // namespace
}  // namespace pexa_desktop::subjects

namespace pexa_desktop::testing {
namespace {

struct NamesCommands : AppFixture {};

TEST_F(NamesCommands, ArgumentsReadAsTheBridgeReadsThem) {
  EXPECT_EQ(call("set_flag", R"({"job":7,"key":"subject:1","flag":{"absent":null},"raised":false})").dump(), R"({"outcome":"not-saved"})");
  for (const char* body : {R"({"job":7,"key":"subject:1","flag":"absent","raised":"yes"})",
                           R"({"job":7,"key":1,"flag":"absent","raised":true})",
                           R"({"job":7,"key":"subject:1","flag":"Absent","raised":true})",
                           R"({"job":7,"key":"subject:1","flag":{"absent":1},"raised":true})"})
    EXPECT_FALSE(start("set_flag", body).wait(std::chrono::seconds(60))->ok) << body;
  EXPECT_FALSE(start("subject_timeline", R"({"job":7,"subject":"subject:1"})").wait(std::chrono::seconds(60))->ok);
  EXPECT_FALSE(start("subjects", R"({"job":7,"asked":{"query":"","within":[{"field":"a"}],"order":"given-name"}})").wait(std::chrono::seconds(60))->ok);
  EXPECT_FALSE(start("subjects", R"({"job":7,"asked":{"query":"","within":[],"order":"given-name","groupBy":5}})").wait(std::chrono::seconds(60))->ok);
  EXPECT_EQ(call("subjects", R"({"job":7,"asked":{"query":"","within":[],"order":"given-name","groupBy":null}})")["refusal"], "no-login");
  EXPECT_EQ(call("choose_group_by", R"({"job":7})"), nullptr);
}

TEST_F(NamesCommands, AnswerThroughTheBridgeWithNothingHeld) {
  EXPECT_EQ(call("subjects", R"({"job":7,"asked":{"query":"a","within":[],"order":"family-name"}})")["refusal"], "no-login");
  EXPECT_FALSE(start("subjects", R"({"job":7,"asked":{"within":[],"order":"given-name"}})").wait(std::chrono::seconds(60))->ok);
  EXPECT_EQ(call("set_flag", R"({"job":7,"key":"subject:1","flag":"eyes-closed","raised":true})").dump(),
            R"({"outcome":"not-saved"})");
  EXPECT_EQ(popup::last_fault(app), std::nullopt);
  EXPECT_EQ(call("subject_timeline", R"({"job":7,"subject":"subject:1","order":"given-name"})").dump(), "[]");
  EXPECT_EQ(call("group_by", R"({"job":7})"), nullptr);
  EXPECT_EQ(call("choose_group_by", R"({"job":7,"field":"Group"})"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(data / "GroupBy.json"));
  EXPECT_FALSE(start("choose_group_by", R"({"job":7,"field":5})").wait(std::chrono::seconds(60))->ok);
  EXPECT_EQ(call("close_subjects"), nullptr);
}

}  // namespace
}  // namespace pexa_desktop::testing

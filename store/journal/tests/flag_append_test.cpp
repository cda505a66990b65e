#include "store/journal/flag_append.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/journal/tests/journal_fixtures.hpp"

namespace pexa_store {
namespace {

using namespace testing;
using pexa_platform::testing::TempDir;

const ClockReading kClock{"C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8", 1717405300000, 5500000, 120};

PeerJournalSource listing(std::vector<PeerJournal> peers) {
  return [peers](const std::filesystem::path&) -> PeerJournalList { return peers; };
}

LogEventKind flag_kind(std::int64_t subject, FlagState state, std::optional<std::int64_t> after = std::nullopt) {
  return LogEventKind::SubjectFlag{SubjectRef::issued(subject), FlagKind::NeedsReview, state, after};
}

JournalResult<FlagAppended> raise(const TempDir& dir, std::int64_t subject, const PeerJournalSource& peers,
                                  FlagState state = FlagState::Raised) {
  return append_flag(dir.path(), 81234, 5521, "desk-4c1e", "person-1187", false, SubjectRef::issued(subject),
                     FlagKind::NeedsReview, state, kClock, peers);
}

std::vector<Record> records_in(const TempDir& dir) {
  return parse_journal(pexa_platform::read_file(dir / "journal.jsonl").value()).records;
}

TEST(AppendFlag, FirstFlagOnANewJob) {
  TempDir dir;
  auto r = raise(dir, 42, listing({}));
  ASSERT_TRUE(r.ok()) << journal_fault_text(r.error());
  EXPECT_EQ(r->id, (EventId{"desk-4c1e", 1}));
  const auto records = records_in(dir);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], Record{header()});
  EXPECT_EQ(records[1], (Record{ClockSample{"desk-4c1e", kClock.wall_ms, 120, kClock.monotonic_ms, kClock.boot_id}}));
  const auto* e = records[2].get<LogEvent>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->seq, 1u);
  EXPECT_EQ(e->kind, flag_kind(42, FlagState::Raised));
  EXPECT_EQ(pexa_platform::read_file(dir / "sequence.high").value(), "2");
  ASSERT_EQ(r->tally.flags.resolutions.size(), 1u);
  EXPECT_EQ(r->tally.flags.resolutions[0].state, FlagState::Raised);
  EXPECT_TRUE(r->tally.flags.resolutions[0].by_this_device);
}

TEST(AppendFlag, AnswersTheLatestFlagOfTheSameSubjectAndKind) {
  // A peer ahead of this machine's clock raised the flag; clearing it here must still count after it.
  LogEvent peer_flag = event(1, "phone-1", 81234, flag_kind(42, FlagState::Raised, kClock.wall_ms + 500));
  peer_flag.wall_ms = kClock.wall_ms + 60000;
  LogEvent stranger = event(2, "phone-9", 81234, flag_kind(7, FlagState::Raised));
  stranger.wall_ms = kClock.wall_ms + 90000;
  const std::vector<PeerJournal> peers{
      {"phone-1", line(header(81234, "phone-1")) + line(peer_flag) + line(stranger)}};

  TempDir dir;
  auto cleared = raise(dir, 42, listing(peers), FlagState::Cleared);
  ASSERT_TRUE(cleared.ok());
  auto records = records_in(dir);
  EXPECT_EQ(records.back().get<LogEvent>()->kind, flag_kind(42, FlagState::Cleared, kClock.wall_ms + 60000));
  ASSERT_EQ(cleared->tally.flags.resolutions.size(), 1u);  // the stranger's event is not the peer's
  EXPECT_EQ(cleared->tally.flags.resolutions[0].state, FlagState::Cleared);

  // Another subject's first flag carries no after_ms; the own earlier flag answers a later one.
  ASSERT_TRUE(raise(dir, 7, listing(peers)).ok());
  EXPECT_EQ(records_in(dir).back().get<LogEvent>()->kind, flag_kind(7, FlagState::Raised));
  ASSERT_TRUE(raise(dir, 7, listing(peers), FlagState::Cleared).ok());
  EXPECT_EQ(records_in(dir).back().get<LogEvent>()->kind, flag_kind(7, FlagState::Cleared, kClock.wall_ms));
  EXPECT_EQ(records_in(dir).size(), 7u);
}

// A walk-up's flag answers the latest flag of the same reference and the same kind only.
TEST(AppendFlag, AnswersByReferenceAndKind) {
  const SubjectRef walk_up = SubjectRef::provisional({"phone-1", 3});
  LogEvent eyes = event(1, "phone-1", 81234, LogEventKind::SubjectFlag{walk_up, FlagKind::EyesClosed, FlagState::Raised, {}});
  eyes.wall_ms = kClock.wall_ms + 9000;
  LogEvent review = event(2, "phone-1", 81234, LogEventKind::SubjectFlag{walk_up, FlagKind::NeedsReview, FlagState::Raised, {}});
  review.wall_ms = kClock.wall_ms + 4000;
  LogEvent other = event(3, "phone-1", 81234,
                         LogEventKind::SubjectFlag{SubjectRef::provisional({"phone-1", 4}), FlagKind::NeedsReview,
                                                   FlagState::Raised, {}});
  other.wall_ms = kClock.wall_ms + 20000;
  const std::vector<PeerJournal> peers{
      {"phone-1", line(header(81234, "phone-1")) + line(eyes) + line(review) + line(other)}, {"phone-2", ""}};
  TempDir dir;
  auto r = append_flag(dir.path(), 81234, 5521, "desk-4c1e", "person-1187", false, walk_up, FlagKind::NeedsReview,
                       FlagState::Cleared, kClock, listing(peers));
  ASSERT_TRUE(r.ok()) << journal_fault_text(r.error());
  EXPECT_EQ(records_in(dir).back().get<LogEvent>()->kind,
            (LogEventKind{LogEventKind::SubjectFlag{walk_up, FlagKind::NeedsReview, FlagState::Cleared, kClock.wall_ms + 4000}}));
}

// The clock sample is written before the flag and stays when the flag cannot follow it: here the
// ceiling already stands at the last number there is.
TEST(AppendFlag, TheClockSampleStaysWhenTheFlagFails) {
  TempDir dir;
  ASSERT_TRUE(pexa_platform::replace_file(dir / "sequence.high", "18446744073709551615", {.sync = false}).ok());
  auto r = raise(dir, 42, listing({}));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<JournalFault::SequenceExhausted>());
  EXPECT_EQ(records_in(dir), (std::vector<Record>{Record{header()}, Record{ClockSample{"desk-4c1e", kClock.wall_ms, 120,
                                                                                        kClock.monotonic_ms, kClock.boot_id}}}));
}

TEST(AppendFlag, RefusalsLeaveNothingBehind) {
  TempDir dir;
  const PeerJournalSource failing = [](const std::filesystem::path&) -> PeerJournalList {
    return pexa_core::err(JournalFault{JournalFault::Io{"Permission denied"}});
  };
  auto listed = raise(dir, 42, failing);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(journal_fault_text(listed.error()), "the journal could not be written: Permission denied");
  EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl"));

  // A second append while the journal is open answers AlreadyOpen and writes nothing.
  auto held = open_journal(dir.path(), 81234, 5521, "desk-4c1e", "person-1187", false, kClock);
  ASSERT_TRUE(held.ok());
  const auto before = pexa_platform::read_file(dir / "journal.jsonl").value();
  auto busy = raise(dir, 42, listing({}));
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(busy.error().is<JournalFault::AlreadyOpen>());
  EXPECT_EQ(pexa_platform::read_file(dir / "journal.jsonl").value(), before);
}

constexpr std::int64_t kFlagJob = 7;

TEST(WriteFlag, WritesNothingWithoutAuthorOrClockAndNamesAJournalFault) {
  TempDir dir;
  const auto ref = SubjectRef::issued(2);
  auto clock = [] { return std::optional(pexa_platform::ClockReading{"BOOT", 1'700'000'100'000, 5, 60}); };
  auto before_1970 = [] { return std::optional<pexa_platform::ClockReading>(); };
  const FlagAuthor author{"desk-1", "person-1", 55};
  EXPECT_EQ(write_flag(dir.path(), ref, std::nullopt, kFlagJob, FlagKind::Absent, true, clock).outcome,
            FlagWrite::Unavailable);
  EXPECT_EQ(write_flag(dir.path(), ref, author, kFlagJob, FlagKind::Absent, true, before_1970).outcome,
            FlagWrite::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(dir / "desk-1"));

  // Another writer holds the journal.
  auto held = open_journal(dir / "desk-1" / "7", kFlagJob, 55, "desk-1", "person-1", false, *clock());
  ASSERT_TRUE(held);
  const auto refused = write_flag(dir.path(), ref, author, kFlagJob, FlagKind::Absent, true, clock);
  EXPECT_EQ(refused.outcome, FlagWrite::NotSaved);
  EXPECT_NE(refused.fault.find("already open for writing"), std::string::npos) << refused.fault;
}

}  // namespace
}  // namespace pexa_store

#include "store/journal/journal_readers.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/journal/tests/journal_fixtures.hpp"

namespace pexa_store {
namespace {

using namespace testing;
using pexa_core::event::FlagKind;
using pexa_core::event::FlagState;
using pexa_core::event::SubjectRef;
using pexa_platform::testing::TempDir;

void put(const std::filesystem::path& p, std::string_view bytes) {
  ASSERT_TRUE(pexa_platform::replace_file(p, bytes, {.sync = false}).ok());
}

LogEventKind bound(std::string device, std::uint64_t seq, std::int64_t subject) {
  return LogEventKind::SubjectBound{{std::move(device), seq}, subject};
}
LogEventKind flag() { return LogEventKind::SubjectFlag{SubjectRef::issued(5), FlagKind::NeedsReview, FlagState::Raised, {}}; }

LogEvent at(LogEvent e, std::int64_t wall_ms) {
  e.wall_ms = wall_ms;
  return e;
}

PeerJournalSource listing(std::vector<PeerJournal> peers) {
  return [peers](const std::filesystem::path&) -> PeerJournalList { return peers; };
}

TEST(ReadJournalFile, Kinds) {
  TempDir dir;
  EXPECT_EQ(read_journal_file(dir / "journal.jsonl").kind, JournalFile::Kind::Absent);
  put(dir / "journal.jsonl", "");
  EXPECT_EQ(read_journal_file(dir / "journal.jsonl").kind, JournalFile::Kind::Unusable);
  put(dir / "journal.jsonl", line(header()));
  EXPECT_EQ(read_journal_file(dir / "journal.jsonl").kind, JournalFile::Kind::Parsed);
  put(dir / "journal.jsonl", line(header()) + line(event(18446744073709551615u)));
  EXPECT_EQ(read_journal_file(dir / "journal.jsonl").kind, JournalFile::Kind::Unusable);
  put(dir / "journal.jsonl", "junk\n" + line(event(3)));
  EXPECT_EQ(read_journal_file(dir / "journal.jsonl").kind, JournalFile::Kind::Parsed);  // a number was found
  std::filesystem::create_directory(dir / "dir.jsonl");
  EXPECT_EQ(read_journal_file(dir / "dir.jsonl").kind, JournalFile::Kind::Unusable);
}

TEST(JournalSummary, CountsAndLosses) {
  const std::string full = line(header()) + line(at(event(1, "desk-4c1e", 81234, bound("p", 1, 9)), 5000)) +
                           line(at(event(2, "desk-4c1e", 81234, flag()), 4000)) + line(at(event(3), 3000)) +
                           line(Record{ClockSample{"desk-4c1e", 4500, std::nullopt, 1, "b"}});
  std::string torn = line(event(4));
  torn.pop_back();
  struct Case {
    const char* what;
    std::optional<std::string> journal;
    std::optional<std::string> ceiling;
    JournalSummary want;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, {}},
      {"no journal, ceiling 1", std::nullopt, "1", {}},
      {"no journal, ceiling 3", std::nullopt, "3", {.needs_resume = true}},
      {"no journal, unreadable ceiling", std::nullopt, "x", {.needs_resume = true}},
      {"empty journal", "", "1", {.needs_resume = true}},
      {"header only", line(header()), "1", {}},
      {"header and a clock sample", line(header()) + line(Record{ClockSample{"desk-4c1e", 4500, std::nullopt, 1, "b"}}),
       "1", {4500, 4500, 0, 0, 0, 0, false}},
      {"a flag is no work", line(header()) + line(at(event(1, "desk-4c1e", 81234, flag()), 10)),
       std::nullopt, {10, 10, 1, 1, 0, 2, false}},
      {"full", full, "4", {5000, 4500, 3, 2, 2, 5, false}},
      {"full, ceiling missing", full, std::nullopt, {5000, 4500, 3, 2, 2, 5, false}},
      {"full, ceiling ahead", full, "10", {5000, 4500, 9, 2, 2, 6, true}},
      {"full, ceiling unreadable", full, "", {5000, 4500, 3, 2, 2, 6, true}},
      {"torn", full + torn, "5", {5000, 4500, 4, 2, 2, 6, true}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.journal) put(dir / "journal.jsonl", *c.journal);
    if (c.ceiling) put(dir / "sequence.high", *c.ceiling);
    EXPECT_EQ(journal_summary(dir.path()), c.want) << c.what;
  }
}

TEST(ReadBoundWalkUps, SortedWithoutRepeats) {
  TempDir dir;
  EXPECT_TRUE(read_bound_walk_ups(dir.path()).empty());
  put(dir / "journal.jsonl", line(header()) + line(event(1, "desk-4c1e", 81234, bound("p2", 1, 9))) +
                                 line(event(2, "desk-4c1e", 81234, bound("p1", 8, 9))) +
                                 line(event(3, "desk-4c1e", 81234, bound("p1", 8, 10))) +
                                 line(event(4, "other", 81234, bound("p0", 1, 9))));
  EXPECT_EQ(read_bound_walk_ups(dir.path()),
            (std::set<ProvisionalRef>{{"p0", 1}, {"p1", 8}, {"p2", 1}}));
}

TEST(PeerEvents, OnlyThePeersOwnKeptEvents) {
  std::string torn = line(event(3, "phone-1"));
  torn.pop_back();
  const PeerJournal peer{"phone-1", line(header(81234, "phone-1")) + line(event(1, "phone-1")) +
                                        line(event(7, "phone-9")) + line(event(2, "phone-1")) + torn};
  auto events = peer_events(peer);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].seq, 1u);
  EXPECT_EQ(events[1].seq, 2u);
}

TEST(ReadJobJournals, MergesOwnAndPeers) {
  TempDir dir;
  auto none = read_job_journals(dir.path(), 81234, "desk-4c1e", listing({}));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->log.has_value());
  EXPECT_FALSE(none->peers_hold_records);

  auto empty_peer = read_job_journals(dir.path(), 81234, "desk-4c1e", listing({{"phone-1", ""}}));
  ASSERT_TRUE(empty_peer.ok());
  EXPECT_FALSE(empty_peer->log.has_value());

  const std::vector<PeerJournal> peers{{"phone-1", line(header(81234, "phone-1")) + line(event(1, "phone-1"))}};
  auto peers_only = read_job_journals(dir.path(), 81234, "desk-4c1e", listing(peers));
  ASSERT_TRUE(peers_only.ok());
  ASSERT_TRUE(peers_only->log.has_value());
  EXPECT_EQ(peers_only->log->events.size(), 1u);
  EXPECT_TRUE(peers_only->peers_hold_records);

  // An own journal without events still gives a log, an empty one.
  put(dir / "journal.jsonl", line(header()));
  auto header_only = read_job_journals(dir.path(), 81234, "desk-4c1e", listing({}));
  ASSERT_TRUE(header_only.ok());
  ASSERT_TRUE(header_only->log.has_value());
  EXPECT_TRUE(header_only->log->events.empty());

  put(dir / "journal.jsonl", line(header()) + line(event(1)) + line(event(2)));
  auto both = read_job_journals(dir.path(), 81234, "desk-4c1e", listing(peers));
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->log->events.size(), 3u);
  auto scan = read_job_events(dir.path(), listing(peers));
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ((*scan)->events.size(), 1u);

  auto other = read_job_journals(dir.path(), 81234, "desk-other", listing(peers));
  ASSERT_FALSE(other.ok());
  const auto* o = other.error().get<JournalFault::OtherJournal>();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->found, header());
  Header asked = header();
  asked.device_id = "desk-other";
  EXPECT_EQ(o->asked, asked);
  EXPECT_EQ(journal_summary(dir.path()).non_binding_events, 2u);

  const PeerJournalSource failing = [](const std::filesystem::path&) -> PeerJournalList {
    return pexa_core::err(JournalFault{JournalFault::Io{"Permission denied"}});
  };
  auto failed = read_job_journals(dir.path(), 81234, "desk-4c1e", failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (JournalFault{JournalFault::Io{"Permission denied"}}));
  EXPECT_FALSE(read_job_events(dir.path(), failing).ok());
  EXPECT_EQ(read_walk_events(dir.path(), 0, failing), PeerActivity{});

  put(dir / "journal.jsonl", line(header(81234, "desk-4c1e", 9)));
  auto unreadable = read_job_journals(dir.path(), 81234, "desk-4c1e", listing(peers));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_TRUE(unreadable.error().is<JournalFault::UnreadableFraming>());
}

TEST(ReadWalkEvents, PlausibleInstants) {
  const std::int64_t now = 1717405200000;
  const std::int64_t y2019 = 1546300800000;
  struct Case {
    std::vector<std::int64_t> walls;
    std::optional<std::int64_t> latest;
  } cases[] = {
      {{y2019}, std::nullopt},
      {{y2019, now - 5}, now - 5},
      {{now + 3600000}, kPlausibleFromMs},
      {{now + 3600000, kPlausibleFromMs + 7}, kPlausibleFromMs + 7},
  };
  for (const auto& c : cases) {
    std::string text = line(header(81234, "phone-1"));
    std::uint64_t seq = 0;
    for (auto w : c.walls) text += line(at(event(++seq, "phone-1"), w));
    text += line(at(event(++seq, "phone-1", 81234, bound("phone-1", 1, 3)), now - 1));  // bindings do not count
    TempDir dir;
    auto activity = read_walk_events(dir.path(), now, listing({{"phone-1", text}}));
    EXPECT_EQ(activity.events, c.walls.size());
    EXPECT_EQ(activity.latest_at_ms, c.latest);
  }
}

}  // namespace
}  // namespace pexa_store

#include "store/journal/journal_writer.hpp"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.hpp"
#include "store/journal/tests/journal_fixtures.hpp"
#include "tests/support/forked.hpp"

namespace pexa_store {
namespace {

using namespace testing;
using pexa_platform::testing::TempDir;

const ClockReading kClock{"C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8", 1717405300000, 5500000, 120};

void put(const std::filesystem::path& p, std::string_view bytes) {
  ASSERT_TRUE(pexa_platform::replace_file(p, bytes, {.sync = false}).ok());
}
std::string get(const std::filesystem::path& p) { return pexa_platform::read_file(p).value(); }

JournalResult<OpenJournal> open(const TempDir& dir, std::int64_t job = 81234, std::string device = "desk-4c1e") {
  return open_journal(dir.path(), job, 5521, device, "person-1187", false, kClock);
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OpenJournal, NewJournalHoldsOneHeaderAndCeilingOne) {
  TempDir dir;
  {
    auto j = open_journal(dir.path() / "Journals" / "desk-4c1e" / "81234", 81234, 5521, "desk-4c1e", "person-1187", false,
                          kClock);
    ASSERT_TRUE(j.ok()) << journal_fault_text(j.error());
    EXPECT_EQ(j->header, header());
    EXPECT_EQ(j->next_seq, 1u);
  }
  const auto jd = dir.path() / "Journals" / "desk-4c1e" / "81234";
  EXPECT_EQ(get(jd / "journal.jsonl"), line(header()));
  EXPECT_EQ(get(jd / "sequence.high"), "1");
  EXPECT_EQ(names_in(jd), (std::vector<std::string>{"journal.jsonl", "journal.jsonl.lock", "sequence.high"}));

  // Opening again changes nothing.
  ASSERT_TRUE(open_journal(jd, 81234, 5521, "desk-4c1e", "person-1187", false, kClock).ok());
  EXPECT_EQ(get(jd / "journal.jsonl"), line(header()));
  EXPECT_EQ(get(jd / "sequence.high"), "1");
}

TEST(OpenJournal, OneWriterInThisProcessAndInAnother) {
  TempDir dir;
  auto first = open(dir);
  ASSERT_TRUE(first.ok());
  auto second = open(dir);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), (JournalFault{JournalFault::AlreadyOpen{dir / "journal.jsonl"}}));
  EXPECT_EQ(journal_fault_text(second.error()),
            (dir / "journal.jsonl").string() + " is already open for writing; a journal file has one writer");
  auto in_child = [&] {
    auto r = open(dir);
    return r.ok() ? 0 : r.error().is<JournalFault::AlreadyOpen>() ? 1 : 2;
  };
  EXPECT_EQ(pexa_test::run_in_child(in_child), 1);
  first = pexa_core::err(JournalFault{});  // drop the open journal
  EXPECT_EQ(pexa_test::run_in_child(in_child), 0);
  EXPECT_TRUE(open(dir).ok());
}

TEST(OpenJournal, AppendsEventsWithCeilingAndClock) {
  TempDir dir;
  auto j = open(dir);
  ASSERT_TRUE(j.ok());
  auto id = append_event(*j, LogEventKind::SubjectBound{{"phone-1", 4}, 77}, kClock);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, (EventId{"desk-4c1e", 1}));
  EXPECT_EQ(get(dir / "sequence.high"), "2");
  ASSERT_EQ(j->events.size(), 1u);
  const LogEvent& e = j->events[0];
  EXPECT_EQ(e.wall_ms, kClock.wall_ms);
  EXPECT_EQ(e.monotonic_ms, kClock.monotonic_ms);
  EXPECT_EQ(e.wall_offset_minutes, 120);
  EXPECT_EQ(e.boot_id, kClock.boot_id);
  EXPECT_EQ(get(dir / "journal.jsonl"), line(header()) + line(e));
}

TEST(OpenJournal, TornTailBecomesAResume) {
  TempDir dir;
  std::string torn = line(event(4));
  torn.resize(torn.size() / 2);
  const std::string kept = line(header()) + line(event(1)) + line(event(2)) + line(event(3));
  put(dir / "journal.jsonl", kept + torn);
  put(dir / "journal.jsonl.writing", "stale");
  {
    auto j = open(dir);
    ASSERT_TRUE(j.ok()) << journal_fault_text(j.error());
    ASSERT_EQ(j->events.size(), 4u);
    EXPECT_EQ(j->events.back().kind, (LogEventKind{LogEventKind::Resume{3, 1}}));
    EXPECT_EQ(j->events.back().seq, 4u);
    EXPECT_EQ(j->next_seq, 5u);
  }
  const auto after = get(dir / "journal.jsonl");
  EXPECT_EQ(after.substr(0, kept.size()), kept);
  auto p = parse_journal(after);
  EXPECT_FALSE(p.damage.has_value());
  EXPECT_EQ(p.records.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl.writing"));
  EXPECT_EQ(get(dir / "sequence.high"), "5");

  // The next open finds nothing to recover.
  ASSERT_TRUE(open(dir).ok());
  EXPECT_EQ(get(dir / "journal.jsonl"), after);
}

// A journal torn inside its header (its creation cut short) is cut to nothing, given its header again
// and a resume for the one line lost.
TEST(OpenJournal, ATornHeaderIsWrittenAgainWithAResume) {
  TempDir dir;
  std::string torn = line(header());
  torn.pop_back();
  put(dir / "journal.jsonl", torn);
  {
    auto j = open(dir);
    ASSERT_TRUE(j.ok()) << journal_fault_text(j.error());
    ASSERT_EQ(j->events.size(), 1u);
    EXPECT_EQ(j->events[0].kind, (LogEventKind{LogEventKind::Resume{0, 1}}));
    EXPECT_EQ(j->events[0].seq, 1u);
  }
  auto p = parse_journal(get(dir / "journal.jsonl"));
  EXPECT_EQ(p.header, header());
  EXPECT_EQ(p.records.size(), 2u);
  EXPECT_FALSE(p.damage.has_value());
}

// A journal that has another name (a hard link planted to a file outside the data folder) is
// neither cut nor written: the open is refused and the file keeps its bytes.
TEST(OpenJournal, AJournalWithAnotherNameIsRefusedUntouched) {
  TempDir dir, elsewhere;
  std::string torn = line(event(2));
  torn.resize(torn.size() / 2);
  const std::string text = line(header()) + line(event(1)) + torn;
  put(elsewhere / "outside", text);
  std::filesystem::create_hard_link(elsewhere / "outside", dir / "journal.jsonl");
  auto j = open(dir);
  ASSERT_FALSE(j.ok());
  EXPECT_EQ(journal_fault_text(j.error()),
            "the journal could not be written: the file has another name (a hard link) and is not written");
  EXPECT_EQ(get(elsewhere / "outside"), text);
}

TEST(OpenJournal, BadLineInTheMiddleCutsEverythingAfterIt) {
  TempDir dir;
  std::string bad = line(event(2));
  bad[3] = bad[3] == 'a' ? 'b' : 'a';
  put(dir / "journal.jsonl", line(header()) + line(event(1)) + bad + line(event(3)) + line(event(9)) + "junk\n");
  auto j = open(dir);
  ASSERT_TRUE(j.ok());
  // The resume counts the four cut lines and takes the ceiling past the highest number seen.
  EXPECT_EQ(j->events.back().kind, (LogEventKind{LogEventKind::Resume{1, 4}}));
  EXPECT_EQ(j->events.back().seq, 10u);
}

TEST(OpenJournal, CeilingRules) {
  struct Case {
    std::optional<std::string> stored;  // nothing: no file
    std::uint64_t highest;              // 0: no events
    std::uint64_t next;
  } cases[] = {
      {std::nullopt, 0, 1}, {std::nullopt, 7, 8}, {" 42\n", 7, 42}, {"+42", 0, 42}, {"5", 7, 8}, {"20", 7, 20},
      {"abc", 7, 8},        {"", 3, 4},           {"-1", 0, 1},     {"18446744073709551616", 2, 3},
      {"\u00a042\u3000", 7, 42},  // Unicode white space is trimmed too
      {"+", 0, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string text = line(header());
    for (std::uint64_t s = 1; s <= c.highest; ++s) text += line(event(s));
    put(dir / "journal.jsonl", text);
    if (c.stored) put(dir / "sequence.high", *c.stored);
    auto j = open(dir);
    ASSERT_TRUE(j.ok());
    EXPECT_EQ(j->next_seq, c.next) << c.stored.value_or("<none>");
    EXPECT_EQ(get(dir / "sequence.high"), std::to_string(c.next));
    auto id = append_event(*j, LogEventKind::Resume{0, 0}, kClock);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id->seq, c.next);
  }

  TempDir dir;
  put(dir / "sequence.high", "\xff");
  auto bad = read_sequence_ceiling(dir / "sequence.high");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is<JournalFault::Io>());
  EXPECT_FALSE(open(dir).ok());
}

TEST(OpenJournal, RefusesOtherJournalsAndFramingsUntouched) {
  const std::string plain_v2 =
      "{\"record\":\"header\",\"format\":\"pexa.device-journal\",\"version\":2,\"job_id\":81234,\"studio_id\":5521,"
      "\"device_id\":\"desk-4c1e\",\"actor_id\":\"person-1187\"}\n";
  Header other_format = header();
  other_format.format = "other.journal";
  struct Case {
    std::string text;
    std::string fault;
  } cases[] = {
      {plain_v2 + line(event(1)),
       "journal.jsonl is pexa.device-journal framing version 2; this build reads pexa.device-journal framing "
       "versions 3, 4, 5"},
      {line(header(81234, "desk-4c1e", 6)) + line(event(1)),
       "journal.jsonl is pexa.device-journal framing version 6; this build reads pexa.device-journal framing "
       "versions 3, 4, 5"},
      {line(other_format), "journal.jsonl is other.journal framing version 5; this build reads pexa.device-journal "
                           "framing versions 3, 4, 5"},
      {line(header(-7)), "journal.jsonl holds job -7 from desk-4c1e, not job 81234 from desk-4c1e; a received journal "
                         "is stored beside the local one, never appended into it"},
      {line(header(81234, "phone-2")), "journal.jsonl holds job 81234 from phone-2, not job 81234 from desk-4c1e; a "
                                       "received journal is stored beside the local one, never appended into it"},
      {line(header()) + line(event(18446744073709551615u)),
       "the sequence has reached its maximum; a journal claiming that `seq` is corrupt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put(dir / "journal.jsonl", c.text);
    auto j = open(dir);
    ASSERT_FALSE(j.ok()) << c.fault;
    EXPECT_EQ(journal_fault_text(j.error()), c.fault);
    EXPECT_EQ(get(dir / "journal.jsonl"), c.text);
    EXPECT_FALSE(std::filesystem::exists(dir / "sequence.high"));
  }
}

TEST(OpenJournal, BringsVersionFourForward) {
  TempDir dir;
  const std::string rest = line(event(1)) + line(event(2)) + line(event(3));
  std::string torn = line(event(4));
  torn.pop_back();
  put(dir / "journal.jsonl", line(header(81234, "desk-4c1e", 4)) + rest + torn);
  {
    auto j = open(dir);
    ASSERT_TRUE(j.ok()) << journal_fault_text(j.error());
    EXPECT_EQ(j->header, header());
    EXPECT_EQ(j->events.back().kind, (LogEventKind{LogEventKind::Resume{3, 1}}));
  }
  const std::string after = get(dir / "journal.jsonl");
  const std::string first = *bring_forward(line(header(81234, "desk-4c1e", 4)));
  EXPECT_EQ(after.substr(0, first.size() + rest.size()), first + rest);
  EXPECT_EQ(parse_journal(after).first_line, (Claim{"pexa.device-journal", 5}));
  EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl.writing"));
}

TEST(OpenJournal, FailedRewriteLeavesTheJournalAndNoTemporary) {
  TempDir dir;
  std::string text = line(header(81234, "desk-4c1e", 3));
  for (std::uint64_t s = 1; s <= 40; ++s) text += line(event(s));
  put(dir / "journal.jsonl", text);
  const int status = pexa_test::run_in_child([&] {
    pexa_test::limit_file_size(4096);  // the disk fills while the temporary is written
    auto j = open(dir);
    if (j.ok()) return 1;
    const auto* f = j.error().get<JournalFault::NotBroughtForward>();
    return f != nullptr && f->version == 3 && f->why == "File too large" ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(get(dir / "journal.jsonl"), text);
  EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl.writing"));
  EXPECT_EQ(get(dir / "sequence.high"), "41");  // the ceiling written before the rewrite stays
  // Rewrite's refusals carry their reasons; a failed rename removes the temporary.
  TempDir other;
  std::filesystem::create_directories(other / "journal.jsonl" / "inside");
  auto r = rewrite_journal(other / "journal.jsonl", text, parse_journal(text), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().get<JournalFault::NotBroughtForward>()->version, 3u);
  EXPECT_EQ(names_in(other.path()), std::vector<std::string>{"journal.jsonl"});
  auto no_header = rewrite_journal(other / "x", line(event(1)), parse_journal(line(event(1))), true);
  ASSERT_FALSE(no_header.ok());
  EXPECT_EQ(journal_fault_text(no_header.error()),
            "journal.jsonl is framing version 0 and could not be brought to version 5 (the journal's first line is "
            "not a header this build can read a framing from); it is left as it was, and this build will not append "
            "to it, because the records it writes cannot be carried under that header");
}

TEST(OpenJournal, FailedWriteBreaksTheJournalUntilReopened) {
  TempDir dir;
  ASSERT_TRUE(open(dir).ok());
  const std::uint64_t size = std::filesystem::file_size(dir / "journal.jsonl");
  const int status = pexa_test::run_in_child([&] {
    auto j = open(dir);
    if (!j.ok()) return 1;
    pexa_test::limit_file_size(size + 10);
    auto a = append_event(*j, LogEventKind::Resume{0, 0}, kClock);
    if (a.ok() || !a.error().is<JournalFault::NotARecordBoundary>()) return 2;
    const auto grown = std::filesystem::file_size(dir / "journal.jsonl");
    auto b = append_event(*j, LogEventKind::Resume{0, 0}, kClock);
    if (b.ok() || !(b.error() == a.error())) return 3;
    if (std::filesystem::file_size(dir / "journal.jsonl") != grown) return 4;
    return journal_fault_text(a.error()) ==
                   "the end of the journal is no longer a known record boundary (File too large); reopen it to recover"
               ? 0
               : 5;
  });
  EXPECT_EQ(status, 0);
  // The next open cuts the partial line and records the cut.
  auto j = open(dir);
  ASSERT_TRUE(j.ok());
  ASSERT_EQ(j->events.size(), 1u);
  EXPECT_EQ(j->events[0].kind, (LogEventKind{LogEventKind::Resume{0, 1}}));
  EXPECT_EQ(j->events[0].seq, 2u);  // seq 1 was given to the line that failed
}

// A record that will not serialise is refused before anything is written, and the journal stays
// usable: the next line is written as if nothing had happened.
TEST(OpenJournal, ARecordThatWillNotSerialiseWritesNothing) {
  TempDir dir;
  auto j = open(dir);
  ASSERT_TRUE(j.ok());
  const std::string before = get(dir / "journal.jsonl");
  auto bad = write_journal_line(*j, Record{ClockSample{"desk-4c1e", 1, std::nullopt, 2, "\xff"}});
  ASSERT_FALSE(bad.ok());
  ASSERT_TRUE(bad.error().is<JournalFault::Framing>());
  EXPECT_TRUE(bad.error().get<JournalFault::Framing>()->fault.is<FramingFault::Serialize>());
  EXPECT_FALSE(j->broken.has_value());
  EXPECT_EQ(get(dir / "journal.jsonl"), before);
  ASSERT_TRUE(append_event(*j, LogEventKind::Resume{0, 0}, kClock).ok());
  EXPECT_EQ(get(dir / "journal.jsonl"), before + line(j->events.back()));
}

TEST(OpenJournal, SecondRetractionOfOneTargetIsRefused) {
  TempDir dir;
  auto j = open(dir);
  ASSERT_TRUE(j.ok());
  const LogEventKind void_d5 = LogEventKind::Void{EventId{"d", 5}};
  auto first = append_event(*j, void_d5, kClock);
  ASSERT_TRUE(first.ok());
  const auto size = std::filesystem::file_size(dir / "journal.jsonl");
  auto second = append_event(*j, void_d5, kClock);
  ASSERT_FALSE(second.ok());
  const JournalFault refused{JournalFault::AlreadyRetracted{EventId{"d", 5}, *first}};
  EXPECT_EQ(second.error(), refused);
  EXPECT_EQ(journal_fault_text(second.error()).rfind("d/5 was already taken back by desk-4c1e/1; a second retraction", 0),
            0u);
  EXPECT_EQ(std::filesystem::file_size(dir / "journal.jsonl"), size);
  EXPECT_TRUE(append_event(*j, LogEventKind::Void{EventId{"d", 6}}, kClock).ok());
}

// The header found is kept though its studio and actor differ from the open's; the events carry the
// actor that opened the journal.
TEST(OpenJournal, AHeaderOfAnotherStudioOrActorIsKept) {
  TempDir dir;
  Header found = header();
  found.studio_id = 1;
  found.actor_id = "someone-else";
  put(dir / "journal.jsonl", line(found) + line(event(3)));
  auto j = open(dir);
  ASSERT_TRUE(j.ok()) << journal_fault_text(j.error());
  EXPECT_EQ(j->header, found);
  ASSERT_TRUE(append_event(*j, LogEventKind::Resume{0, 0}, kClock).ok());
  EXPECT_EQ(j->events.back().seq, 4u);
  EXPECT_EQ(j->events.back().actor_id, "person-1187");
}

// A first line that claims an older framing but is no header record gives nothing to check the
// rewrite against.
TEST(RewriteJournal, RefusesAFirstLineThatIsNoHeader) {
  TempDir dir;
  const std::string text =
      frame_journal_line(R"({"record":"header","format":"pexa.device-journal","version":4})").value() + line(event(1));
  auto r = rewrite_journal(dir / "journal.jsonl", text, parse_journal(text), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (JournalFault{JournalFault::NotBroughtForward{"the rewritten first line is not a header that decodes", 4}}));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(OpenJournal, HeaderlessJournalGetsOneHeaderOnce) {
  TempDir dir;
  const std::string events = line(event(1)) + line(event(2));
  put(dir / "journal.jsonl", events);
  ASSERT_TRUE(open(dir).ok());
  const std::string once = get(dir / "journal.jsonl");
  EXPECT_EQ(once, events + line(header()));
  auto again = open(dir);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->next_seq, 3u);
  EXPECT_EQ(get(dir / "journal.jsonl"), once);
}

TEST(EraseOwnJournal, Outcomes) {
  TempDir dir;
  EXPECT_EQ(erase_own_journal(dir.path(), false).kind, JournalErase::Kind::NotAsked);
  EXPECT_EQ(erase_own_journal(dir.path(), true).kind, JournalErase::Kind::NothingThere);
  EXPECT_FALSE(std::filesystem::exists(dir / "journal.jsonl.lock"));

  put(dir / "sequence.high", "3");
  EXPECT_EQ(erase_own_journal(dir.path(), true).kind, JournalErase::Kind::Erased);
  EXPECT_FALSE(std::filesystem::exists(dir / "sequence.high"));

  {
    auto j = open(dir);
    ASSERT_TRUE(j.ok());
    put(dir / "drain.state", "x");
    EXPECT_EQ(erase_own_journal(dir.path(), true).kind, JournalErase::Kind::InUse);
    EXPECT_TRUE(std::filesystem::exists(dir / "drain.state"));
  }
  put(dir / "session.open", "");
  EXPECT_EQ(erase_own_journal(dir.path(), true).kind, JournalErase::Kind::Erased);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"journal.jsonl.lock"});

  // The files go in a fixed order, the journal last: a removal that fails stops the erase and
  // leaves the files after it, which a later erase removes.
  put(dir / "drain.state", "x");
  put(dir / "session.open", "");
  put(dir / "journal.jsonl", line(header()));
  std::filesystem::create_directories(dir / "sequence.high" / "inside");
  const JournalErase stopped = erase_own_journal(dir.path(), true);
  EXPECT_EQ(stopped.kind, JournalErase::Kind::Failed);
  EXPECT_EQ(stopped.message, std::make_error_code(std::errc::directory_not_empty).message());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"journal.jsonl", "journal.jsonl.lock", "sequence.high"}));
  std::filesystem::remove_all(dir / "sequence.high");
  EXPECT_EQ(erase_own_journal(dir.path(), true).kind, JournalErase::Kind::Erased);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"journal.jsonl.lock"});
}

TEST(JournalFaultText, Sentences) {
  EXPECT_EQ(journal_fault_text({JournalFault::Io{std::make_error_code(std::errc::no_such_file_or_directory).message()}}),
            "the journal could not be written: No such file or directory");
  EXPECT_EQ(io_fault(std::make_error_code(std::errc::no_such_file_or_directory)),
            (JournalFault{JournalFault::Io{"No such file or directory"}}));
  EXPECT_EQ(journal_fault_text({JournalFault::AlreadyRetracted{{"d1", 7}, {"d1", 9}}}).substr(0, 35),
            "d1/7 was already taken back by d1/9");
  EXPECT_EQ(journal_fault_text({JournalFault::AlreadyRetracted{{"phone-1", 7}, {"desk-4c1e", 9}}}),
            "phone-1/7 was already taken back by desk-4c1e/9; a second retraction contests the interval instead of "
            "voiding it, which takes the subject off the roster with no mark, sends their frames to review, and cannot "
            "be undone by any later event");
  EXPECT_EQ(journal_fault_text({JournalFault::Framing{FramingFault{FramingFault::NoHeader{}}}}),
            "the journal's first line is not a header this build can read a framing from");
  EXPECT_EQ(journal_fault_text({JournalFault::DamagedForBinding{"/j/81234"}}),
            "/j/81234's journal.jsonl is damaged, and opening it to append a binding would record a resume nobody was "
            "present for; nothing was touched, so the run that can account for the loss still finds it");
}

}  // namespace
}  // namespace pexa_store

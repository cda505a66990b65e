#include "store/walkup/walkup_binding.hpp"

#include <gtest/gtest.h>

#include "core/event_log.hpp"
#include "core/tap_index.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/journal/journal_readers.hpp"
#include "store/walkup/tests/annex_sealer.hpp"
#include "store/journal/tests/journal_fixtures.hpp"

namespace pexa_store {
namespace {

using namespace annex_testing;
using pexa_core::event::Finding;
using pexa_core::event::SubjectRef;
using pexa_core::event::SubjectSet;
using pexa_platform::testing::TempDir;
using pexa_store::testing::event;
using pexa_store::testing::header;
using pexa_store::testing::line;

const ClockReading kClock{"C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8", 1717405300000, 5500000, 120};
constexpr std::int64_t kJob = 81234;

// A job's folders: the rosters folder with the annex, and the own journal's folder.
struct Job {
  TempDir root;
  std::filesystem::path rosters = root / "Rosters";
  std::filesystem::path journal_dir = root / "Journals";
  BindingContext context{journal_dir, "desk-4c1e", "person-1187", kJob, 5521};

  Job() {
    std::filesystem::create_directories(rosters);
    std::filesystem::create_directories(journal_dir);
  }
  std::filesystem::path roster_path() const { return rosters / (std::to_string(kJob) + ".roster"); }
  void put_annex(Ordered rows) const {
    Annex a;
    a.job = kJob;
    a.rows = std::move(rows);
    ASSERT_TRUE(pexa_platform::replace_file(rosters / (std::to_string(kJob) + ".roster.annex"), a.sealed()));
  }
  // Writes events of `kinds` into the own journal through the journal writer.
  void append(std::initializer_list<LogEventKind> kinds) const {
    auto j = open_journal(journal_dir, kJob, 5521, "desk-4c1e", "person-1187", false, kClock);
    ASSERT_TRUE(j) << journal_fault_text(j.error());
    for (const auto& k : kinds) ASSERT_TRUE(append_event(*j, k, kClock));
  }
  BindingPass pass() const {
    return bind_created_walk_ups(roster_path(), kAnnexKey, "studio", kJob, context, false, kClock);
  }
  std::string journal_bytes() const { return *pexa_platform::read_file(journal_dir / "journal.jsonl"); }
  std::vector<LogEventKind> bindings() const {
    std::vector<LogEventKind> out;
    for (const auto& r : parse_journal(journal_bytes()).records) {
      const auto* e = r.get<LogEvent>();
      if (e && e->kind.is<LogEventKind::SubjectBound>()) out.push_back(e->kind);
    }
    return out;
  }
};

LogEventKind tap_of(SubjectRef who) { return LogEventKind::Tap{SubjectSet::from({std::move(who)}).value()}; }
LogEventKind bound(const std::string& device, std::uint64_t seq, std::int64_t subject) {
  return LogEventKind::SubjectBound{{device, seq}, subject};
}

TEST(BindCreatedWalkUps, BindsOnlyCreatedWalkUpsNotYetBound) {
  Job job;
  job.put_annex(Ordered::array({row("a", created(501), provisional("phone-1", 4)),
                                row("b", created(502), provisional("phone-1", 9)),
                                row("c", created(503)),                                   // no reference
                                row("d", awaiting(504), provisional("phone-1", 12)),      // never bound
                                row("e", refused(), provisional("phone-1", 13))}));
  job.append({tap_of(SubjectRef::issued(7)), bound("phone-1", 4, 501)});

  EXPECT_EQ(job.pass(), (BindingPass{1, false}));
  EXPECT_EQ(job.bindings(), (std::vector<LogEventKind>{bound("phone-1", 4, 501), bound("phone-1", 9, 502)}));
  // A second pass finds nothing left to bind.
  EXPECT_EQ(job.pass(), (BindingPass{0, false}));
  EXPECT_EQ(job.bindings().size(), 2u);
}

// Every created row gets its binding, even a second row for the same walk-up: two subjects for
// one walk-up then show in the merged log as a contested binding.
TEST(BindCreatedWalkUps, TwoCreatedRowsForOneWalkUpAreBothBound) {
  Job job;
  job.put_annex(Ordered::array({row("a", created(501), provisional("phone-1", 4)),
                                row("b", created(502), provisional("phone-1", 4))}));
  job.append({tap_of(SubjectRef::issued(7))});
  EXPECT_EQ(job.pass(), (BindingPass{2, false}));
  EXPECT_EQ(job.bindings(), (std::vector<LogEventKind>{bound("phone-1", 4, 501), bound("phone-1", 4, 502)}));
  EXPECT_EQ(job.pass(), (BindingPass{0, false})) << "bound already";

  std::vector<LogEvent> events;
  for (const auto& r : parse_journal(job.journal_bytes()).records)
    if (const auto* e = r.get<LogEvent>()) events.push_back(*e);
  const pexa_core::event::OwnBinder desk{"desk-4c1e", {ProvisionalRef{"phone-1", 4}}};
  const auto log = pexa_core::event::build_log(events, &desk);
  EXPECT_NE(std::find(log.findings.begin(), log.findings.end(),
                      Finding{Finding::ContestedBinding{kJob, ProvisionalRef{"phone-1", 4}, {501, 502}}}),
            log.findings.end());
}

TEST(BindCreatedWalkUps, NothingIsDoneWithoutAnAnnexWorkOrAJournal) {
  Job job;
  // No annex.
  job.append({tap_of(SubjectRef::issued(7))});
  EXPECT_EQ(job.pass(), (BindingPass{0, false}));

  // An annex under another key counts as no annex.
  Annex a;
  a.job = kJob;
  a.rows = Ordered::array({row("a", created(501), provisional("phone-1", 4))});
  ASSERT_TRUE(pexa_platform::replace_file(job.rosters / "81234.roster.annex", a.sealed(filled_key(9))));
  EXPECT_EQ(job.pass(), (BindingPass{0, false}));
  EXPECT_TRUE(job.bindings().empty());

  // No own journal: nothing is created.
  Job fresh;
  fresh.put_annex(Ordered::array({row("a", created(501), provisional("phone-1", 4))}));
  EXPECT_EQ(fresh.pass(), (BindingPass{0, false}));
  EXPECT_FALSE(std::filesystem::exists(fresh.journal_dir / "journal.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(fresh.journal_dir / "sequence.high"));
}

TEST(BindCreatedWalkUps, ATornJournalIsLeftAlone) {
  Job job;
  job.put_annex(Ordered::array({row("a", created(501), provisional("phone-1", 4))}));
  job.append({tap_of(SubjectRef::issued(7))});
  const std::string torn = job.journal_bytes() + "0badc0de\t{\"job_id\":812";
  ASSERT_TRUE(pexa_platform::replace_file(job.journal_dir / "journal.jsonl", torn));
  const std::string ceiling = *pexa_platform::read_file(job.journal_dir / "sequence.high");

  EXPECT_EQ(job.pass(), (BindingPass{0, false}));
  EXPECT_EQ(job.journal_bytes(), torn);
  EXPECT_EQ(*pexa_platform::read_file(job.journal_dir / "sequence.high"), ceiling);

  // A single binding refuses too, touching nothing.
  auto one = append_walk_up_binding(job.context, false, {"phone-1", 4}, 501, kClock);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), (JournalFault{JournalFault::DamagedForBinding{job.journal_dir}}));
  EXPECT_EQ(job.journal_bytes(), torn);
}

TEST(BindCreatedWalkUps, AHeldLockStopsThePassAsFailed) {
  Job job;
  job.put_annex(Ordered::array({row("a", created(501), provisional("phone-1", 4)),
                                row("b", created(502), provisional("phone-1", 9))}));
  job.append({tap_of(SubjectRef::issued(7))});
  const std::string before = job.journal_bytes();
  {
    auto held = open_journal(job.journal_dir, kJob, 5521, "desk-4c1e", "person-1187", false, kClock);
    ASSERT_TRUE(held);
    EXPECT_EQ(job.pass(), (BindingPass{0, true}));
    auto one = append_walk_up_binding(job.context, false, {"phone-1", 4}, 501, kClock);
    ASSERT_FALSE(one);
    EXPECT_TRUE(one.error().is<JournalFault::AlreadyOpen>());
  }
  EXPECT_EQ(job.journal_bytes(), before);
  EXPECT_EQ(job.pass(), (BindingPass{2, false}));
}

// The pass the placement readers run takes who writes from the own journal's header.
// A journal this machine wrote is written as its header says; where there is none yet, it is begun
// as the author the caller names, asked only then and only with a walk-up to bind.
TEST(BindIntoOwnJournal, WritesAsTheJournalsHeaderSaysOrAsTheAuthorNamed) {
  const JournalAuthor named{"person-2040", 77};
  const struct {
    const char* what;
    std::string device;                  // the device asked for
    bool journal;                        // the own journal was written to before
    std::optional<JournalAuthor> author; // what the author question answers
    Ordered rows;
    std::size_t bindings;
    const char* actor;                   // who the binding is written as
    std::int64_t studio;
    int asked;                           // times the author was asked
  } cases[] = {
      {"this device's journal", "desk-4c1e", true, named, Ordered::array({row("a", created(501), provisional("phone-1", 4))}), 1,
       "person-1187", 5521, 0},
      {"another device's journal in the folder", "desk-9", true, named,
       Ordered::array({row("a", created(501), provisional("phone-1", 4))}), 0, "", 0, 0},
      {"no journal, begun as the author", "desk-4c1e", false, named,
       Ordered::array({row("a", created(501), provisional("phone-1", 4))}), 1, "person-2040", 77, 1},
      {"no journal, no author to begin it as", "desk-4c1e", false, std::nullopt,
       Ordered::array({row("a", created(501), provisional("phone-1", 4))}), 0, "", 0, 1},
      {"no journal, nothing created yet", "desk-4c1e", false, named,
       Ordered::array({row("a", awaiting(501), provisional("phone-1", 4))}), 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Job job;
    job.put_annex(c.rows);
    if (c.journal) job.append({tap_of(SubjectRef::issued(7))});
    const std::string before = c.journal ? job.journal_bytes() : "";
    int asked = 0;
    const auto author = [&]() {
      ++asked;
      return c.author;
    };
    const auto pass =
        bind_into_own_journal(job.roster_path(), kAnnexKey, "studio", kJob, job.journal_dir, c.device, kClock, author);
    EXPECT_EQ(pass, (BindingPass{static_cast<std::uint32_t>(c.bindings), false}));
    EXPECT_EQ(asked, c.asked);
    if (c.bindings == 0) {
      if (c.journal)
        EXPECT_EQ(job.journal_bytes(), before);
      else
        EXPECT_FALSE(std::filesystem::exists(job.journal_dir / "journal.jsonl"));
      continue;
    }
    const auto parsed = parse_journal(job.journal_bytes());
    ASSERT_TRUE(parsed.header);
    EXPECT_EQ(parsed.header->device_id, "desk-4c1e");
    EXPECT_EQ(parsed.header->job_id, kJob);
    EXPECT_EQ(parsed.header->studio_id, c.studio);
    const auto* e = parsed.records.back().get<LogEvent>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, bound("phone-1", 4, 501));
    EXPECT_EQ(e->device_id, "desk-4c1e");
    EXPECT_EQ(e->actor_id, c.actor);
    // A second pass finds it bound and asks nobody.
    asked = 0;
    EXPECT_EQ(bind_into_own_journal(job.roster_path(), kAnnexKey, "studio", kJob, job.journal_dir, c.device, kClock, author),
              (BindingPass{0, false}));
    EXPECT_EQ(asked, 0);
  }
}

TEST(AppendWalkUpBinding, AppendsASubjectBoundEvent) {
  Job job;
  job.append({tap_of(SubjectRef::issued(7))});
  auto id = append_walk_up_binding(job.context, false, {"phone-1", 4}, 501, kClock);
  ASSERT_TRUE(id) << journal_fault_text(id.error());
  EXPECT_EQ(*id, (EventId{"desk-4c1e", 2}));
  const auto records = parse_journal(job.journal_bytes()).records;
  const auto* e = records.back().get<LogEvent>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, bound("phone-1", 4, 501));
  EXPECT_EQ(e->wall_ms, kClock.wall_ms);
  EXPECT_EQ(e->actor_id, "person-1187");
  EXPECT_EQ(read_bound_walk_ups(job.journal_dir), (std::set<ProvisionalRef>{{"phone-1", 4}}));
}

// The road end to end: the phone's tap names its walk-up by reference; the platform created the
// subject; the binding pass writes the binding into this desktop's journal; the merged log and the
// tap index then say what becomes of it. A binding is honoured only from the device that minted
// the reference, so one written by this desktop for a phone's walk-up is reported as foreign and
// the phone's tap keeps naming the walk-up.
TEST(BindCreatedWalkUps, ADesktopBindingOfAPhonesWalkUpIsForeignInTheMergedLog) {
  Job job;
  job.put_annex(Ordered::array({row("a", created(501), provisional("phone-1", 4))}));
  job.append({tap_of(SubjectRef::issued(7))});
  ASSERT_EQ(job.pass(), (BindingPass{1, false}));

  std::vector<LogEvent> events;
  for (const auto& r : parse_journal(job.journal_bytes()).records) {
    if (const auto* e = r.get<LogEvent>()) events.push_back(*e);
  }
  const SubjectRef walk_up = SubjectRef::provisional("phone-1", 4);
  events.push_back(event(4, "phone-1", kJob, tap_of(walk_up)));

  const auto log = pexa_core::event::build_log(events);
  const auto foreign = std::find_if(log.findings.begin(), log.findings.end(), [](const Finding& f) {
    return f.kind() == Finding::Kind::ForeignBinding;
  });
  ASSERT_NE(foreign, log.findings.end());
  EXPECT_EQ(*foreign->get<Finding::ForeignBinding>(),
            (Finding::ForeignBinding{kJob, "desk-4c1e", ProvisionalRef{"phone-1", 4}}));

  const auto index = pexa_core::event::tap_index(log.events, kJob);
  EXPECT_TRUE(index.bindings.empty());
  const auto phone_tap = std::find_if(index.taps.begin(), index.taps.end(),
                                      [](const auto& t) { return t.id == EventId{"phone-1", 4}; });
  ASSERT_NE(phone_tap, index.taps.end());
  ASSERT_NE(phone_tap->subject.named(), nullptr);
  EXPECT_TRUE(phone_tap->subject.named()->contains(walk_up));
  EXPECT_FALSE(phone_tap->subject.named()->contains(SubjectRef::issued(501)));
}

}  // namespace
}  // namespace pexa_store

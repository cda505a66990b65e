// The job's journals and ledgers swept with the fault layer: every file call of a run of appends
// failed in turn and the power cut before each; then the file read as after a restart.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/jobs/job_walk.hpp"
#include "store/jobs/tests/job_files.hpp"
#include "store/journal/journal_writer.hpp"
#include "store/ledger/upload_file.hpp"
#include "store/scan/journal.hpp"
#include "store/tests/test_keys.hpp"
#include "tests/support/sweep.hpp"

namespace pexa_store {
namespace {

namespace fs = std::filesystem;
namespace sweep = pexa_test::sweep;
using pexa_platform::testing::TempDir;


std::optional<std::size_t> item_of_value(const pexa_core::json::Value& v, std::string_view key = "n") {
  const auto* n = v.is_object() ? v.find(key) : nullptr;
  if (!n || n->kind != pexa_core::json::Value::Kind::Integer || n->negative) return std::nullopt;
  return static_cast<std::size_t>(n->magnitude);
}

// The item a line of these sweeps carries: {"n":i}, or the "at_ms" an upload line is stamped with.
std::optional<std::size_t> item_of(std::string_view line, std::string_view key) {
  auto v = pexa_core::json::parse(line);
  if (!v) return std::nullopt;
  return item_of_value(*v, key);
}

// The operator's journals ("decisions.jsonl", "hidden.jsonl", "calibration.jsonl",
// "screens.jsonl") share one append and one reading rule.
TEST(Sweep, TheOperatorsJournals) {
  TempDir dir;
  sweep::Appends a;
  a.name = "the decisions and hides journals";
  a.folder = dir.path();
  a.reset = [&] { fs::remove(dir / std::string(scan::kDecisionsFile)); };
  a.append = [&](std::size_t i) {
    return scan::append_journal(dir.path(), scan::kDecisionsFile, "{\"n\":" + std::to_string(i) + "}\n").ok();
  };
  a.read = [&]() -> std::optional<std::vector<std::size_t>> {
    auto read = scan::read_journal<std::size_t>(dir.path(), scan::kDecisionsFile,
                                                [](const pexa_core::json::Value& v) -> pexa_core::json::Read<std::size_t> {
                                                  auto n = item_of_value(v);
                                                  if (!n) return pexa_core::err(pexa_core::json::Error{"not an item", {}});
                                                  return *n;
                                                });
    if (!read) return std::nullopt;
    return *read;
  };
  sweep::expect_whole(sweep::run(sweep::appends(a)));
}

TEST(Sweep, TheUploadLedger) {
  TempDir dir;
  sweep::Appends a;
  a.name = "the upload run's ledger";
  a.folder = dir.path();
  a.reset = [&] { fs::remove(dir / std::string(upload_ledger::kLedgerName)); };
  a.append = [&](std::size_t i) {
    upload_ledger::Event e;
    e.kind = upload_ledger::Kind::Cleared;
    return upload_ledger::append_events(dir.path(), {e}, static_cast<std::int64_t>(i)).ok();
  };
  a.read = [&]() -> std::optional<std::vector<std::size_t>> {
    auto record = upload_ledger::read_record(dir.path());
    if (!record) return std::nullopt;
    auto text = pexa_platform::read_file(dir / std::string(upload_ledger::kLedgerName));
    std::vector<std::size_t> out;
    if (!text) return out;
    for (const auto& piece : scan::journal_pieces(*text)) {
      if (auto n = item_of(piece.text, "at_ms")) out.push_back(*n);
    }
    if (out.size() != record->lines) return std::nullopt;
    return out;
  };
  sweep::expect_whole(sweep::run(sweep::appends(a)));
}

// This device's journal of the job (the flags and the moves): opened, one event appended, closed,
// as each of the operator's acts does.
TEST(Sweep, TheDevicesJournal) {
  TempDir dir;
  const ClockReading clock{"C5A3E1F0-2B7D-4E19-9A44-7D0C13F2B6E8", 1717405300000, 5500000, 120};
  const fs::path jd = dir / "journal";
  const auto open = [&] { return open_journal(jd, 81234, 5521, "desk-4c1e", "person-1187", false, clock); };
  sweep::Appends a;
  a.name = "the flags and moves journal";
  a.count = 5;
  a.folder = jd;
  a.reset = [&] {
    fs::remove_all(jd);
    fs::create_directories(jd);
  };
  a.append = [&](std::size_t i) {
    auto j = open();
    if (!j) return false;
    return append_event(*j, LogEventKind::SubjectBound{{"phone-1", 4}, static_cast<std::int64_t>(i)}, clock).ok();
  };
  a.read = [&]() -> std::optional<std::vector<std::size_t>> {
    auto j = open();
    if (!j) return std::nullopt;
    std::vector<std::size_t> out;
    for (const auto& e : j->events) {
      if (const auto* b = std::get_if<LogEventKind::SubjectBound>(&e.kind.arm))
        out.push_back(static_cast<std::size_t>(b->subject_id));
    }
    return out;
  };
  sweep::expect_whole(sweep::run(sweep::appends(a)));
}

// The roster download's sealed cache, written again with each pull: after each run it opens as one
// of the rosters written (or as none pulled yet), never an older one than the last told written.
TEST(Sweep, TheRostersSealedCache) {
  TempDir dir;
  const RosterKey key = testing::test_key(0x10);
  const Nonce nonce = testing::test_nonce(0x33);
  const fs::path rosters = dir / "rosters";
  const fs::path path = roster_cache_path(rosters, 1234);
  constexpr std::size_t kPulls = 4;
  const auto record = [](std::size_t i) {
    pexa_core::roster::Roster r;
    r.subjects = {{static_cast<std::int64_t>(i + 1), "Ada", "Lovelace", {}}};
    return CachedRoster{"acct", 1234, std::nullopt, static_cast<std::int64_t>(1700 + i), r};
  };
  auto reported = std::make_shared<sweep::Reported>();
  sweep::Operation op;
  op.name = "the roster download's sealed cache";
  op.reset = [&] {
    reported->clear();
    fs::remove_all(rosters);
    fs::create_directories(rosters);
  };
  op.run = [&] {
    for (std::size_t i = 0; i < kPulls; ++i) {
      if (write_roster_cache(path, record(i), key, nonce)) reported->mark(i);
    }
  };
  op.check = [&](const sweep::Struck&, sweep::Figures& f) {
    auto read = read_roster_cache(path, key, "acct", 1234);
    std::optional<std::size_t> held;
    if (read) {
      for (std::size_t i = 0; i < kPulls; ++i) {
        if (*read == record(i)) held = i;
      }
      if (!held) ++f.records_lost;
    } else if (!std::holds_alternative<RosterCacheFault::Missing>(read.error().arm)) {
      ++f.records_lost;  // damaged or unreadable
    }
    for (std::size_t i = 0; i < kPulls; ++i) {
      if (reported->marked(i) && (!held || *held < i)) ++f.records_lost;
    }
    if (!write_roster_cache(path, record(kPulls - 1), key, nonce)) ++f.records_lost;
    auto again = read_roster_cache(path, key, "acct", 1234);
    if (!again || !(*again == record(kPulls - 1))) ++f.records_lost;
    for (const auto& e : fs::directory_iterator(rosters)) {
      const auto kind = job_id_of_roster_file(e.path().filename().string());
      if (kind && kind->second == RosterFileKind::RosterTemporary) ++f.temporaries_left;
    }
  };
  sweep::expect_whole(sweep::run(op));
}

// The launch walk over two ended jobs, each with its sealed files, this device's journal and a
// colleague's store: after each run (its answer checked where it gave one) the walk runs again,
// and then every job holds its closing record and counter alone and its journal stays. A job the
// struck run answered erased must already be so. (A colleagues' store a struck walk left behind
// is a job nobody holds names for, which the launch pass's walk of the journals takes.)
TEST(Sweep, TheLaunchWalkOfEndedJobs) {
  testing::JobFiles files;
  const std::vector<std::int64_t> jobs{5, 6};
  const auto names_of = [&](std::int64_t job) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(job) + ".roster";
    for (const auto& e : fs::directory_iterator(files.rosters())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(prefix) && name != prefix + ".lock") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto erased = [&](std::int64_t job) {
    const std::string r = std::to_string(job) + ".roster";
    return names_of(job) == std::vector<std::string>{r + ".closing", r + ".generation"} &&
           read_erase_counter(files.roster(job)).state == EraseCount::State::Counted;
  };
  const auto walk = [&] {
    return walk_account(files.rosters(), testing::kAccount, testing::JobFiles::key(), files.journals(), {});
  };
  auto reported = std::make_shared<sweep::Reported>();
  sweep::Operation op;
  op.name = "the launch walk of ended jobs";
  op.reset = [&] {
    reported->clear();
    for (const fs::path& dir : {files.rosters(), files.journals()}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    for (const std::int64_t job : jobs) {
      files.put_roster(job, 1700000000000 + job);
      files.put_codes(job);
      files.put_annex(job, 0);
      files.put_closing(job);
      files.put_own_journal(job, {testing::clock_sync()});
      files.put_peer(job, "phone-1", "");
    }
  };
  op.run = [&] {
    for (const std::int64_t job : walk().erased) reported->mark(static_cast<std::size_t>(job));
  };
  op.check = [&](const sweep::Struck&, sweep::Figures& f) {
    for (const std::int64_t job : jobs) {
      if (reported->marked(static_cast<std::size_t>(job)) && !erased(job)) ++f.untold;
    }
    (void)walk();
    for (const std::int64_t job : jobs) {
      if (!erased(job)) ++f.records_lost;
      if (!fs::exists(files.journal_dir(job) / "journal.jsonl")) ++f.records_lost;
    }
  };
  sweep::expect_whole(sweep::run(op));
}

}  // namespace
}  // namespace pexa_store

#pragma once
// A rosters folder and a journals folder for the job-level store tests: sealed roster caches,
// codes caches and annexes beside one another, own journals and colleagues' peer stores.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/jobs/job_holdings.hpp"
#include "store/peers/peer_append.hpp"
#include "store/caches/roster_cache.hpp"
#include "store/walkup/tests/annex_sealer.hpp"
#include "store/peers/tests/peer_fixtures.hpp"
#include "store/tests/test_keys.hpp"
#include "tests/support/text.hpp"

namespace pexa_store::testing {

inline const std::string kAccount = "studio";

class JobFiles {
 public:
  JobFiles() : rosters_(temp_ / "Rosters"), journals_(temp_ / "Journals") {
    std::filesystem::create_directories(rosters_);
    std::filesystem::create_directories(journals_);
  }

  const std::filesystem::path& rosters() const { return rosters_; }
  const std::filesystem::path& journals() const { return journals_; }
  std::filesystem::path roster(std::int64_t job) const { return roster_cache_path(rosters_, job); }
  std::filesystem::path journal_dir(std::int64_t job) const { return job_journal_dir(journals_, job); }
  std::filesystem::path beside(std::int64_t job, const std::string& suffix) const {
    return std::filesystem::path(roster(job).native() + suffix);
  }
  static const RosterKey& key() {
    static const RosterKey k = annex_testing::kAnnexKey;
    return k;
  }

  // A sealed roster cache of the job (or any of its sibling names) pulled at the instant.
  void put_roster(std::int64_t job, std::int64_t pulled_at_ms, const std::string& suffix = "") const {
    pexa_core::roster::Roster r;
    r.subjects = {{1, "Ada", "Lovelace", {}}, {2, "Alan", "Turing", {}}};
    const auto doc = seal_roster_cache(key(), test_nonce(0x21), CachedRoster{kAccount, job, std::nullopt, pulled_at_ms, r});
    write(beside(job, suffix), doc.value());
  }
  void put_codes(std::int64_t job) const { write(beside(job, ".codes"), "sealed codes"); }
  // An annex with `unanswered` rows the platform has not answered and one it has.
  void put_annex(std::int64_t job, int unanswered) const {
    annex_testing::Annex a;
    a.job = job;
    a.rows = annex_testing::Ordered::array({annex_testing::row("done", annex_testing::refused())});
    for (int i = 0; i < unanswered; ++i) a.rows.push_back(annex_testing::row(pexa_test::cat("u", i), annex_testing::unsent()));
    write(beside(job, ".annex"), a.sealed(key()));
  }
  void put_closing(std::int64_t job, CloseControl act = CloseControl::RemoveFromDevice) const {
    write(beside(job, ".closing"), closing_record_line(1700000000000, act));
  }
  // This device's own journal of the job with events of the kinds given.
  void put_own_journal(std::int64_t job, const std::vector<LogEventKind>& kinds) const {
    std::filesystem::create_directories(journal_dir(job));
    std::string text = line(header(job));
    std::uint64_t seq = 0;
    for (const auto& k : kinds) text += line(event(++seq, "desk-4c1e", job, k));
    write(journal_dir(job) / "journal.jsonl", text);
  }
  // A colleague's peer file of the job holding the lines given after its header.
  void put_peer(std::int64_t job, const std::string& device, const std::string& lines) const {
    std::filesystem::create_directories(journal_dir(job));
    const std::vector<RelayedBatch> batches = {batch(line(header(job, device)) + lines)};
    EXPECT_TRUE(append_peer_batch(journal_dir(job), device, "k", 1, 0, batches).ok());
  }

  static void write(const std::filesystem::path& p, const std::string& bytes) {
    ASSERT_TRUE(pexa_platform::replace_file(p, bytes));
  }

 private:
  pexa_platform::testing::TempDir temp_;
  std::filesystem::path rosters_;
  std::filesystem::path journals_;
};

inline LogEventKind clock_sync() { return LogEventKind::ClockSync{1, 2, 3}; }
inline LogEventKind a_tap(std::int64_t subject = 1) {
  return LogEventKind::Tap{pexa_core::event::SubjectSet::from({pexa_core::event::SubjectRef::issued(subject)}).value()};
}

}  // namespace pexa_store::testing

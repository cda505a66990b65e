#pragma once
// What the upload engine keeps for a job between surveys: a recent reading of the platform
// (under the account and access token it was read with, and the monotonic instant it was first
// read), the job's kept digests, and two generations that void a keep or a digests write-back
// begun before the job's kept state was forgotten. The contents the copy choices of the job's
// surveys and runs have read of its files, each standing while its file keeps the size and
// last-write time it had when read: the press's survey and its run look at the copies the sheet's
// check has just read. The copy choices the job's last record made, which a record made from the
// same catalog, commit rows and plan takes rather than makes again. And the read marks: the jobs
// whose kept digests are owed to "upload.digests.json".
//
// Threading: any thread. The survey cache and its generations share one lock, as do the contents
// and the copy choices; the digests generation, the kept digests and the read marks have one lock
// each. Each lock is held for a few map operations, never across a wait.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "upload/ledger/content_seen.hpp"
#include "upload/ledger/kept_choices.hpp"
#include "upload/ledger/kept_digest.hpp"
#include "upload/survey/provider_reading.hpp"

namespace pexa_upload::engine {

// How far a survey may use a kept reading of the platform.
enum class SurveyFreshness : std::uint8_t {
  KeptIfRecent = 0,  // under 300 seconds old
  Refresh = 1,       // forget everything kept for the job first
  KeptAnyAge = 2,    // the press
};

inline constexpr std::int64_t kKeptReadingMs = 300'000;

struct PlanMade;

struct KeptReading {
  std::string account;
  std::string token;
  std::int64_t at_ms = 0;  // monotonic
  std::shared_ptr<const ProviderReading> reading;
};

class SurveyKept {
 public:
  // Forgets the job's kept reading; its reading generation rises.
  void forget_reading(std::int64_t job);
  std::uint64_t reading_generation(std::int64_t job) const;
  // Keeps the reading unless the job's reading generation moved since `generation`.
  bool keep_reading(std::int64_t job, std::uint64_t generation, KeptReading kept);
  // The job's kept reading when it was read under this account and token and, unless any age
  // will do, is younger than 300 seconds at `start_ms` (or dated after it).
  std::optional<KeptReading> kept_reading(std::int64_t job, const std::string& account, const std::string& token,
                                          SurveyFreshness fresh, std::int64_t start_ms) const;

  std::uint64_t digests_generation(std::int64_t job) const;
  // Takes the job's kept digests out (none are held for it until they are put back).
  KeptDigests take_digests(std::int64_t job);
  // A copy of the job's kept digests, left held; none while a survey has them out.
  KeptDigests digests(std::int64_t job) const;
  // Puts them back unless a Refresh came in since `generation`; answers whether it did.
  bool put_digests(std::int64_t job, std::uint64_t generation, KeptDigests digests);

  // The contents the job's copy choices have read, shared by every record of the job that takes
  // them; made empty on first use and after a Refresh.
  std::shared_ptr<ContentSeen> contents(std::int64_t job);
  // Where the job's records hand each other their copy choices; made empty on first use and
  // after a Refresh.
  std::shared_ptr<KeptChoices> choices(std::int64_t job);

  // The plan of the scheme the sheet of the last survey of every scheme opens on, with what it was
  // made from, for the press of that job that follows to take where it plans from the same: taken
  // once, and held for one job at a time (a season's plan names some 80,000 frames). Answers the
  // plan it replaces, of whichever job, for the caller to let go of outside the lock.
  std::shared_ptr<PlanMade> keep_plan(std::int64_t job, std::shared_ptr<PlanMade> made);
  std::shared_ptr<PlanMade> take_plan(std::int64_t job);

  void mark_read(std::int64_t job);
  void unmark_read(std::int64_t job);
  bool read_marked(std::int64_t job) const;

  // A Refresh: the kept reading forgotten, the digests generation raised, the kept digests, the
  // contents read, the kept plan and the read mark dropped. The caller deletes "upload.digests.json".
  void refresh(std::int64_t job);

 private:
  mutable std::mutex cache_lock_;
  std::map<std::int64_t, KeptReading> cache_;
  std::map<std::int64_t, std::uint64_t> reading_generations_;
  mutable std::mutex generation_lock_;
  std::map<std::int64_t, std::uint64_t> digests_generations_;
  mutable std::mutex digests_lock_;
  std::map<std::int64_t, KeptDigests> digests_;
  mutable std::mutex contents_lock_;
  std::map<std::int64_t, std::shared_ptr<ContentSeen>> contents_;
  std::map<std::int64_t, std::shared_ptr<KeptChoices>> choices_;
  std::mutex plan_lock_;
  std::int64_t plan_job_ = 0;
  std::shared_ptr<PlanMade> plan_;
  mutable std::mutex marks_lock_;
  std::set<std::int64_t> marks_;
};

// A Refresh of the job's survey: its kept state forgotten, then its "upload.digests.json"
// deleted on the blocking pool (a file already gone is no failure here).
asio::awaitable<void> refresh_job(asio::any_io_executor blocking, SurveyKept& kept, std::filesystem::path scan_dir,
                                  std::int64_t job);

}  // namespace pexa_upload::engine

#pragma once
// upload/run/: one queued job's upload run end to end: the run's album state, its rounds and
// sending loop with the album passes, checks and read-backs, each frame's step and the photo's
// sending, the run's ledger writes, the real run against the platform and the queue worker's
// runner. Calls upload/queue/, upload/survey/, upload/albums/, upload/requests/,
// upload/ledger/ and upload/tasks/.
//
// One queued job's upload run, from its confirmed plan on disk to the queue worker's answer
// (`RunEnd`). In order: the plan is read and must be this job's; the job must be on the login's
// job list; the run record is built; the ledger is read and must record this press's upload as
// still in progress; the login's token is taken; photos left in flight by an earlier run are
// given the settle wait (15 s) first; the quota and the job's status are read (or taken from the
// survey's carried reading when it is at most 60 s old and of the engine's generation); the
// job's albums are listed (or, from such a reading whose albums are still within the listing
// freshness, taken with its listings to settle against) and what is left to send worked out;
// the account must have room for it and
// no person's photo may go into an album for everyone; then the rounds run to the upload's end.
//
// The early answers (before the ledger checks pass) write nothing. A stop after them appends the
// run's "spent" line (when anything accrued) and is answered by its arm; the queue worker writes
// the "stopped" line.
//
// The platform steps are handed in (`RunSteps`), so the order and the refusals are decided here
// and tests drive them with fakes.
//
// Threading: one task of the async runtime, awaited by the queue worker: one run per engine at
// a time. File work runs on the blocking pool; the run record's locks are held a moment at a
// time, never across a wait.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform_rules.hpp"
#include "provider/jobs.hpp"
#include "upload/albums/album_making.hpp"
#include "upload/run/rounds.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/queue/run_end.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::engine {

// A carried survey reading at most this old still serves the run's quota and status.
inline constexpr std::chrono::seconds kCarriedFresh{60};

// The survey's reading the press hands over to the run.
struct CarriedReading {
  std::optional<std::uint32_t> press;
  std::string login;
  std::string token;
  std::chrono::steady_clock::time_point read_at;
  std::optional<std::chrono::steady_clock::time_point> began_at;
  std::uint64_t generation = 0;
  pexa_provider::QuotaRecord quota;
  // The job's albums as the survey listed them, and when: their ids by name key, each album's
  // record (name, for everyone) and each album's listed photo rows.
  std::chrono::steady_clock::time_point albums_read_at;
  std::map<std::string, std::int64_t> album_ids_by_key;
  std::map<std::int64_t, pexa_provider::AlbumRow> albums;
  std::map<std::int64_t, std::vector<pexa_provider::PhotoRow>> album_photos;
};

// Whether the reading still serves at `now`: at most 60 s old (exactly 60 s still does) and of
// the engine's current generation.
bool carried_fresh(const CarriedReading& reading, std::chrono::steady_clock::time_point now,
                   std::uint64_t generation);
// Whether its albums still serve at `now` too: the reading serves and its albums are at most
// `freshness` old (exactly that still does).
bool carried_albums_fresh(const CarriedReading& reading, std::chrono::steady_clock::time_point now,
                          std::uint64_t generation, std::chrono::milliseconds freshness);

// What is left to send once the albums are read.
struct LeftToSend {
  std::uint64_t to_send = 0;
  // The albums for everyone a person's photo would go into, by name.
  std::vector<std::string> into_album_for_everyone;
};

struct RunInput {
  std::int64_t job = 0;
  std::optional<std::uint32_t> press;
  std::vector<pexa_provider::JobRecord> job_list;
  std::filesystem::path scan_dir;  // the job's folder: the login's folder, then the job in decimal
  pexa_core::Upload rules;
  std::optional<CarriedReading> carried;  // already checked for its press, login and token
  std::uint64_t generation = 0;
  // The commit ledger's rows: what a photo the commit wrote holds now. Without it, a written photo
  // matches nothing recorded and will not be sent.
  RecordedReader recorded;
};

struct RunSteps {
  asio::any_io_executor blocking;
  Uploads* engine = nullptr;  // the ledger handles and the settings
  Timing timing;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<bool(std::int64_t job, std::uint32_t press)> discarded;
  // Waits `ms`, then answers the run's stop if any.
  std::function<asio::awaitable<std::optional<Halt>>(std::int64_t ms)> sleep;
  std::function<asio::awaitable<std::optional<Halt>>(JobRun& run)> login_token;
  std::function<asio::awaitable<pexa_core::Result<pexa_provider::QuotaRecord, Halt>>(JobRun& run)> read_quota;
  std::function<asio::awaitable<pexa_core::Result<std::uint8_t, Halt>>(JobRun& run)> read_job_status;
  // The job's albums by name key, as the platform lists them now.
  std::function<asio::awaitable<pexa_core::Result<std::map<std::string, std::int64_t>, Halt>>(JobRun& run)>
      album_ids_by_name;
  // The job's albums read and what is left worked out, given the albums by name key and, from a
  // fresh survey, its listings.
  std::function<asio::awaitable<pexa_core::Result<LeftToSend, Halt>>(
      JobRun& run, std::map<std::string, std::int64_t> album_ids_by_key, std::optional<SurveyListings> survey)>
      plan_left;
  std::function<asio::awaitable<pexa_core::Result<TransfersDone, Halt>>(JobRun& run)> run_transfers;
  // The run's "spent" line on a stop, when anything accrued since the last one.
  std::function<asio::awaitable<void>(JobRun& run)> append_spent;
};

asio::awaitable<RunEnd> run_job(const RunSteps& steps, RunInput input);

}  // namespace pexa_upload::engine

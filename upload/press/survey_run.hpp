#pragma once
// The survey of a job's upload under every album scheme (or, for a press, the pressed one): the
// checks before any reading (a signed-in account, the job's names key, the machine's one slot, the
// job list, the device journals), what the upload engine keeps for the job between surveys (a
// recent reading of the platform and the kept digests of the job's files), the login, and the
// read itself. It answers the sheet, why the job is not ready, or that the read met its stop, and
// hands the press what it needs beside the sheet.
//
// What the survey reads through is handed in (`SurveyParts`), each part asked for where the survey
// reaches it.
//
// Threading: a task on the async runtime inside its caller's task; file work runs on the blocking
// pool and is awaited. The engine's locks are taken one at a time, never across a wait.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/domain.hpp"
#include "provider/codes.hpp"
#include "scan/journals.hpp"
#include "scan/slot.hpp"
#include "session/account.hpp"
#include "session/signin.hpp"
#include "session/transport.hpp"
#include "store/caches/sealed.hpp"
#include "upload/sheet/plan.hpp"
#include "upload/queue/press_state.hpp"
#include "upload/sheet/schemes.hpp"
#include "upload/sheet/sheet.hpp"
#include "upload/survey/commit_reading.hpp"
#include "upload/survey/compare.hpp"
#include "upload/survey/provider_reading.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/survey/survey_kept.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

// What the callers hand the survey's read: the stop flag (only `stop_upload_survey` sets it), the
// progress sink and the slot hook (the machine's one slot for this job with the upload purpose,
// or nothing when another holder has it).
struct SurveyHooks {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::uint32_t done, std::uint32_t of)> progress;
  std::function<std::optional<pexa_scan::Scans::Hold>()> slot;
};

// What a survey read: the plans (the one album first), the sheet made from them, and what the press
// uses beside the sheet.
struct Surveyed {
  pexa_core::domain::Job job;
  std::string account;
  pexa_upload::SurveyRead read;   // the plans, the names of the passwords, the tiles, the standings
  sheet::SurveyShown shown;
  std::vector<pexa_provider::PasswordEntry> password_rows;
  std::optional<std::int64_t> studio;  // the job's queue entry's studio
  std::optional<ReadingHandOver> hand_over;  // only for a press
  // The first scheme's plan digest (of its plan and the names of the passwords), which its print
  // was made of.
  std::string plan_digest;
  // The platform as the read found it, and how the survey is to keep that reading.
  std::shared_ptr<const engine::ProviderReading> reading;
  engine::ReadingFreshness freshness;
  // What the read made on its way and nothing reads after it (the run record, the plans, the
  // readiness read, the ledger's copy, the files' digests, the schemes' parts, the frames' names),
  // a good part of a second to free at a season's size. It goes with the answer, so that whoever takes the answer
  // frees it once done, where nothing waits for it: a press, once it has answered, rather than
  // beside its own confirm.
  std::shared_ptr<void> made;
  // A press's only: its scheme's plan with what it was made from, for the confirm to take where
  // its own planning is handed the same (none where the survey planned for the sheet).
  std::shared_ptr<engine::PlanMade> plan_made;
};

using SurveyRun = std::variant<Surveyed, sheet::NotReady, sheet::Stopped>;

// What the survey reads through, each asked for where the survey reaches it.
struct SurveyParts {
  asio::any_io_executor blocking;
  std::function<std::shared_ptr<pexa_scan::Scans>()> scans;
  // How a wait for the machine's one slot looks and sleeps.
  std::function<pexa_scan::SlotClock()> slot_clock;
  std::function<std::shared_ptr<pexa_session::signin::SigningIn>()> signing;
  // The signed-in account. Blocking.
  std::function<std::optional<pexa_session::account::AccountHandle>(const pexa_session::signin::SigningIn&)>
      signed_in_account;
  // The names key; none when it does not read.
  std::function<std::optional<pexa_store::RosterKey>()> roster_key;
  // The job as the job list holds it; none when the list does not.
  std::function<std::optional<pexa_core::domain::Job>(std::int64_t job)> job_record;
  std::function<asio::awaitable<pexa_scan::DeviceJournals>(std::int64_t job)> device_journals;
  std::function<std::shared_ptr<engine::Uploads>()> uploads;
  std::function<std::filesystem::path(const pexa_session::account::AccountHandle&, std::int64_t job)> scan_dir;
  // The platform's client; none while the rosters are not there.
  std::function<std::optional<pexa_session::transport::Client>()> api;
  // The job's photos as the commit readiness reads them, with the platform's limits.
  std::function<asio::awaitable<engine::UploadReading>(pexa_session::account::AccountHandle, pexa_store::RosterKey,
                                                       std::int64_t job, pexa_scan::DeviceJournals)>
      readiness;
  std::function<engine::RecordedReader()> recorded;
  // Where the page reads the photos' thumbnails.
  std::function<std::string()> thumb_base;
};

// Surveys the job. `scheme`: absent for every scheme; present for the press's one scheme (an empty
// field list is the one album).
asio::awaitable<SurveyRun> survey(SurveyParts parts, std::int64_t job, std::optional<std::vector<std::string>> scheme,
                                  engine::SurveyFreshness fresh, bool asked, SurveyHooks hooks);

// Why the job is not ready when its readiness reading does not let a plan through (a refusal,
// "no-login" for a refusal for want of a login, or the commit's blockers), or none. The survey
// and the press answer alike.
std::optional<sheet::NotReady> readiness_refusal(const engine::UploadReading& reading);

// One scheme's standing as the survey weighs it from the comparison of its plan: how each frame
// stands on the platform, the group photos sent after the others of their album into another
// album, what it sends, and its changes: the frames the upload would send or list to delete, and
// the photos the ledger holds on the platform for frames the plan no longer delivers, unless a
// fix is open for them. Reads only what it is given: the schemes' standings may be made at once.
pexa_upload::SchemeStanding scheme_standing(const engine::ConfirmedPlan& plan, const pexa_upload::ledger::Record& ledger,
                                            engine::Comparison comparison, std::map<std::string, std::string> digests);

// The sheet's answer of a survey: what the page draws. The rest of a surveyed answer (the read's
// plans, standings and tiles, a good part of a second to free at a season's size) is freed on
// `freeing`, where the reply does not wait for it.
sheet::Surveying surveying_of(SurveyRun run, asio::any_io_executor freeing);

}  // namespace pexa_upload::board

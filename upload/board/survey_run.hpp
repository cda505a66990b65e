#pragma once
// The survey of a job's upload under every album scheme (or, for a press, the pressed one): the
// checks before any reading (a signed-in account, the job's names key, the machine's one slot, the
// job list, the device journals), what the upload engine keeps for the job between surveys (a
// recent reading of the platform and the kept digests of the job's files), the login, and the
// read itself. It answers the sheet, why the job is not ready, or that the read met its stop, and
// hands the press what it needs beside the sheet.
//
// Threading: a task on the async runtime inside its caller's task; file work runs on the blocking
// pool and is awaited. The engine's locks are taken one at a time, never across a wait.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/domain.hpp"
#include "desktop/command.hpp"
#include "desktop/commit/commands.hpp"
#include "desktop/upload/sheet_wire.hpp"
#include "provider/codes.hpp"
#include "scan/slot.hpp"
#include "upload/board/plan.hpp"
#include "upload/board/schemes.hpp"
#include "upload/provider_reading.hpp"
#include "upload/survey_kept.hpp"

namespace pexa_desktop::upload {

namespace engine = pexa_upload::engine;

// What the callers hand the survey's read: the stop flag (only `stop_upload_survey` sets it), the
// progress sink and the slot hook (the machine's one slot for this job with the upload purpose,
// or nothing when another holder has it).
struct SurveyHooks {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::function<void(std::uint32_t done, std::uint32_t of)> progress;
  std::function<std::optional<pexa_scan::Scans::Hold>()> slot;
};

// The survey's reading, handed from a press to the run it queues.
struct ReadingHandOver {
  std::optional<std::set<std::int64_t>> ids;  // the platform ids of a reused kept reading
  std::string account;
  std::string token;
  std::int64_t began_ms = 0;   // monotonic
  std::int64_t reading_ms = 0; // monotonic: the kept reading's own instant, else `began_ms`
  std::shared_ptr<const engine::ProviderReading> reading;
  std::uint64_t changes = 0;   // the engine's change count when the survey took the kept digests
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
  // The platform as the read found it, and how the survey is to keep that reading.
  std::shared_ptr<const engine::ProviderReading> reading;
  engine::ReadingFreshness freshness;
};

using SurveyRun = std::variant<Surveyed, sheet::NotReady, sheet::Stopped>;

// Surveys the job. `scheme`: absent for every scheme; present for the press's one scheme (an empty
// field list is the one album).
Task<SurveyRun> survey(App& app, std::int64_t job, std::optional<std::vector<std::string>> scheme,
                       pexa_upload::engine::SurveyFreshness fresh, bool asked, SurveyHooks hooks);

// Why the job is not ready when its readiness reading does not let a plan through (a refusal,
// "no-login" for a refusal for want of a login, or the commit's blockers), or none. The survey
// and the press answer alike.
std::optional<sheet::NotReady> readiness_refusal(const commit::UploadReading& reading);

// The sheet's answer of a survey: what the page draws.
sheet::Surveying surveying_of(SurveyRun run);

}  // namespace pexa_desktop::upload

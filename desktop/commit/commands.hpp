#pragma once
// The commit commands of the job screen: what a commit of the job would do (`commit_plan`),
// writing the job's codes into its photos (`commit_job`) and putting them back (`restore_job`).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/channel.hpp"
#include "desktop/command.hpp"
#include "commit/records.hpp"
#include "desktop/dto.hpp"
#include "jobs/roster.hpp"
#include "scan/journals.hpp"
#include "store/caches/sealed.hpp"
#include "upload/survey/commit_reading.hpp"

namespace pexa_desktop::commit {

// The commit's records and the upload's reading, as the job screen's callers name them.
using pexa_commit::Ceilings;
using pexa_commit::CommitOutcome;
using pexa_commit::CommitReadiness;
using pexa_commit::CommitReading;
using pexa_commit::CommitRefusal;
using pexa_commit::CommitStep;
using pexa_commit::kPlatformCeilings;
using pexa_commit::Reading;
using pexa_commit::RestoreOutcome;
using pexa_upload::engine::UploadReading;

inline constexpr std::string_view kModule = "pexa_desktop_lib::commit";

// The reply of `commit_plan`.
struct CommitPlan {
  CommitReading answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const CommitPlan& p) { return to_json(p.answer); }
};

// A progress message as it travels.
struct Step {
  CommitStep step;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Step& s) { return to_json(s.step); }
};

struct Committed {
  CommitOutcome outcome;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Committed& c) { return to_json(c.outcome); }
};

struct Restored {
  RestoreOutcome outcome;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Restored& r) { return to_json(r.outcome); }
};

// Lets a test make the commit's blocking step fail abnormally; absent in the application.
struct PassSeam {
  std::function<void()> before_pass;
};

// Reads the job afresh from disk on one blocking thread and counts what a commit would write,
// take out and hold back; never takes the slot and never asks the platform.
Task<CommitPlan> commit_plan(const Invoke& ctx, dto::JobKey job);

// The same reading as `commit_plan` with the caller's ceilings, the subject ceiling reaching the
// gate; takes no slot. A blocking task that fails answers could-not-be-read.
Task<UploadReading> read_readiness(const App& app, pexa_jobs::roster::AccountHandle account, pexa_store::RosterKey key,
                                   std::int64_t job, Ceilings ceilings, pexa_scan::DeviceJournals journals);

// Writes the plan's codes into the job's photos and takes earlier writes back out, under the
// machine's one slot, on codes asked afresh of the platform or, failing that, sealed here.
Task<Committed> commit_job(const Invoke& ctx, dto::JobKey job, Channel<Step> progress);

// Puts every photo the commit ledger names as written back, one after another, under the slot.
Task<Restored> restore_job(const Invoke& ctx, dto::JobKey job, Channel<Step> progress);

}  // namespace pexa_desktop::commit

#pragma once
// What the upload takes of the commit's reading of a job: the readiness as the upload planner
// reads it, and what the upload planning takes of a reading that was let through.
//
// Threading: blocks (reads the job afresh from disk); run it on the blocking pool.
#include <string>
#include <vector>

#include "commit/reading.hpp"
#include "commit/records.hpp"
#include "core/output.hpp"
#include "upload/survey/names_for_plan.hpp"

namespace pexa_upload::engine {

// What the upload planning takes of the reading: every delivery of a plan that was let through,
// raw photos included (the planning lists them), timed by their corrected shot time; its group
// photos against the job's names; the names, the photos' sizes and rows. The roster's people and
// the drawn names are taken over from the reading, not copied: the readiness counted from it
// afterwards reads neither.
PlanReading plan_reading(pexa_commit::JobReading& reading);

// The readiness as the upload planner reads it, beside what the upload planning takes of the
// reading (empty unless the reading was read and let through).
struct UploadReading {
  pexa_commit::Reading reading;
  PlanReading plan;
};

// The commit's reading of the job with the subject ceiling reaching the gate, its ledger counts
// (committed, carried) left unread.
UploadReading upload_reading(const pexa_commit::ReadingContext& ctx);

}  // namespace pexa_upload::engine

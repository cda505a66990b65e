#pragma once
// The launch sweep's seams (jobs/retention.hpp) as this machine answers them: the scan side's
// folder names and paths, whether a scan directory's upload ledger still wants it (a ledger that
// will not read, an upload in progress, or an ended upload that left work), and the clearing of a
// scan directory under the upload ledgers' guard, a clearing the upload or a refusal stops counted
// as held.
#include "jobs/retention.hpp"

namespace pexa_upload::engine {

pexa_jobs::retention::SweepSeams sweep_seams();

}  // namespace pexa_upload::engine

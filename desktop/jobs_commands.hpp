#pragma once
// The job list screen's commands: the held list narrowed by a query, the cache read back at
// start-up and the pull, each run on the runtime's blocking pool against the listing registered
// at setup.
#include <memory>
#include <string>

#include "desktop/app.hpp"
#include "desktop/job_listing.hpp"
#include "desktop/runtime.hpp"
#include "jobs/jobs.hpp"

namespace pexa_desktop::jobs {

using pexa_jobs::JobsView;

JobsView jobs(const Invoke& ctx, std::string query, std::string today);
Task<JobsView> restore_jobs(const Invoke& ctx, std::string query, std::string today);
Task<JobsView> refresh_jobs(const Invoke& ctx, std::string query, std::string today);

}  // namespace pexa_desktop::jobs

#pragma once
// The job list as setup registers it in the application's state, for the screens that read it.
#include <memory>

#include "desktop/app.hpp"
#include "jobs/jobs.hpp"

namespace pexa_desktop::jobs {

using pexa_jobs::Listing;

// The listing registered at setup.
inline std::shared_ptr<Listing> listing_state(const App& app) { return app.state().get<Listing>(); }

}  // namespace pexa_desktop::jobs

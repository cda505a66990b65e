#include "desktop/upload/press.hpp"

#include "desktop/rosters.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/survey_run.hpp"
#include "desktop/upload/worker.hpp"

namespace pexa_desktop::upload {

pexa_upload::board::PressParts press_parts(App& app) {
  pexa_upload::board::PressParts parts;
  parts.blocking = app.runtime().blocking_pool().get_executor();
  parts.scans = folders::scans_state(app);
  parts.uploads = uploads_state(app);
  parts.presses = press_state(app);
  parts.slot_clock = [&app] { return folders::slot_clock(app); };
  parts.kick = [&app] { kick_uploads(app); };
  parts.reads = pexa_upload::board::press_reads(survey_parts(app));
  return parts;
}

}  // namespace pexa_desktop::upload

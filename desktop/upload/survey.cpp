#include "desktop/upload/survey.hpp"

#include "desktop/app.hpp"
#include "desktop/upload/worker.hpp"
#include "provider/upload.hpp"

namespace pexa_desktop::upload {

void stop_upload_survey(const Invoke& ctx, dto::JobKey job) { survey_stops_state(ctx.app)->stop(job.id); }

void retry_uploads(const Invoke& ctx) { kick_uploads(ctx.app); }

std::string manual_upload_tool(const Invoke&) { return std::string(pexa_provider::upload::kManualUploadTool); }

}  // namespace pexa_desktop::upload

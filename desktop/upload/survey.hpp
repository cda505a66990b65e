#pragma once
// The upload sheet's commands that need no survey of their own: the stop of an asked survey
// ("stop_upload_survey"), the queue's restart ("retry_uploads") and the name of the platform's
// tool for uploading by hand ("manual_upload_tool").
#include <memory>
#include <string>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/worker.hpp"
#include "upload/survey/survey_stops.hpp"

namespace pexa_desktop::upload {

void stop_upload_survey(const Invoke& ctx, dto::JobKey job);
void retry_uploads(const Invoke& ctx);
std::string manual_upload_tool(const Invoke& ctx);

}  // namespace pexa_desktop::upload

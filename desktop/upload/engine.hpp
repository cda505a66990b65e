#pragma once
// The upload sheet's two commands that read the job: the survey of what an upload would do under
// every album scheme (`survey_upload`, with its progress), and the press that confirms what the
// sheet showed under one scheme and queues the job (`upload_job`).
#include <string>
#include <vector>

#include "desktop/channel.hpp"
#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "desktop/upload/sheet_wire.hpp"

namespace pexa_desktop::upload {

Task<sheet::SurveyReply> survey_upload(const Invoke& ctx, dto::JobKey job, bool asked, bool fresh,
                                       Channel<sheet::SurveyProgress> progress);

Task<sheet::PressReply> upload_job(const Invoke& ctx, dto::JobKey job, std::vector<std::string> fields, std::string seen);

}  // namespace pexa_desktop::upload

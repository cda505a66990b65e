#include "desktop/upload/engine.hpp"

#include "desktop/app.hpp"
#include "desktop/upload/survey.hpp"

namespace pexa_desktop::upload {

Task<sheet::SurveyReply> survey_upload(const Invoke& ctx, dto::JobKey job, bool asked, bool,
                                       Channel<sheet::SurveyProgress>) {
  auto stops = survey_stops_state(ctx.app);
  auto flag = stops->enter(job.id, asked);
  stops->forget(job.id, flag);
  co_return sheet::SurveyReply{sheet::NotReady::of(sheet::NotReady::Why::Fault)};
}

Task<sheet::PressReply> upload_job(const Invoke&, dto::JobKey, std::vector<std::string>, std::string) {
  co_return sheet::PressReply{sheet::NotReady::of(sheet::NotReady::Why::Fault)};
}

}  // namespace pexa_desktop::upload

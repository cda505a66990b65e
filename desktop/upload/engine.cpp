#include "desktop/upload/engine.hpp"

#include "desktop/app.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/press.hpp"
#include "desktop/upload/survey.hpp"
#include "desktop/upload/survey_run.hpp"

namespace pexa_desktop::upload {

Task<sheet::SurveyReply> survey_upload(const Invoke& ctx, dto::JobKey job, bool asked, bool fresh,
                                       Channel<sheet::SurveyProgress> progress) {
  App& app = ctx.app;
  auto stops = survey_stops_state(app);
  auto flag = stops->enter(job.id, asked);
  auto scans = folders::scans_state(app);
  SurveyHooks hooks;
  hooks.stop = flag;
  hooks.progress = [progress](std::uint32_t done, std::uint32_t of) { progress.send(sheet::SurveyProgress{done, of}); };
  hooks.slot = [scans, id = job.id]() -> std::optional<pexa_scan::Scans::Hold> {
    auto hold = scans->hold(id, pexa_scan::Purpose::Upload);
    if (!hold) return std::nullopt;
    return std::move(hold).value();
  };
  const auto freshness =
      fresh ? pexa_upload::engine::SurveyFreshness::Refresh : pexa_upload::engine::SurveyFreshness::KeptIfRecent;
  SurveyRun run = co_await survey(app, job.id, std::nullopt, freshness, asked, std::move(hooks));
  stops->forget(job.id, flag);
  progress.close();
  co_return sheet::SurveyReply{surveying_of(std::move(run), app.runtime().blocking_pool().get_executor())};
}

Task<sheet::PressReply> upload_job(const Invoke& ctx, dto::JobKey job, std::vector<std::string> fields, std::string seen) {
  Task<sheet::UploadPressed> pressing =
      pexa_upload::board::press(press_parts(ctx.app), job.id, std::move(fields), std::move(seen));
  sheet::UploadPressed answer = co_await std::move(pressing);
  co_return sheet::PressReply{std::move(answer)};
}

}  // namespace pexa_desktop::upload

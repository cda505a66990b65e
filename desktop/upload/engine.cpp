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
  co_return sheet::SurveyReply{surveying_of(std::move(run))};
}

namespace {

// The press's survey: the one pressed scheme, asked, on a reading of the platform of any age, with
// a stop of its own that nothing sets, its progress dropped and the survey's slot hook.
Task<SurveyRun> press_survey(App& app, std::int64_t job, std::vector<std::string> fields) {
  auto scans = folders::scans_state(app);
  SurveyHooks hooks;
  hooks.progress = [](std::uint32_t, std::uint32_t) {};
  hooks.slot = [scans, job]() -> std::optional<pexa_scan::Scans::Hold> {
    auto hold = scans->hold(job, pexa_scan::Purpose::Upload);
    if (!hold) return std::nullopt;
    return std::move(hold).value();
  };
  Task<SurveyRun> surveying =
      survey(app, job, std::move(fields), pexa_upload::engine::SurveyFreshness::KeptAnyAge, true, std::move(hooks));
  SurveyRun run = co_await std::move(surveying);
  co_return run;
}

}  // namespace

Task<sheet::PressReply> upload_job(const Invoke& ctx, dto::JobKey job, std::vector<std::string> fields, std::string seen) {
  App& app = ctx.app;
  auto seam = app.state().get<PressSeam>();
  PressReads reads = seam ? seam->reads : PressReads{press_survey, press_readiness};
  Task<sheet::UploadPressed> pressing = press(app, job.id, std::move(fields), std::move(seen), std::move(reads));
  sheet::UploadPressed answer = co_await std::move(pressing);
  co_return sheet::PressReply{std::move(answer)};
}

}  // namespace pexa_desktop::upload

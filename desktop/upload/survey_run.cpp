#include "desktop/upload/survey_run.hpp"

#include "desktop/app.hpp"

namespace pexa_desktop::upload {

Task<SurveyRun> survey(App&, std::int64_t, std::optional<std::vector<std::string>>, pexa_upload::engine::SurveyFreshness,
                       bool, SurveyHooks) {
  co_return SurveyRun{sheet::NotReady::of(sheet::NotReady::Why::Fault)};
}

sheet::Surveying surveying_of(SurveyRun run) {
  if (auto* s = std::get_if<Surveyed>(&run)) return std::move(s->shown);
  if (auto* n = std::get_if<sheet::NotReady>(&run)) return std::move(*n);
  return sheet::Stopped{};
}

}  // namespace pexa_desktop::upload

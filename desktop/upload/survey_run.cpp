#include "desktop/upload/survey_run.hpp"

#include <utility>

#include "desktop/app.hpp"
#include "desktop/slot.hpp"
#include "desktop/job_listing.hpp"
#include "desktop/ledgers.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/rosters.hpp"
#include "desktop/upload/set_aside.hpp"
#include "photo/image_key.hpp"

namespace pexa_desktop::upload {

pexa_upload::board::SurveyParts survey_parts(App& app) {
  pexa_upload::board::SurveyParts parts;
  parts.blocking = app.runtime().blocking_pool().get_executor();
  parts.scans = [&app] { return folders::scans_state(app); };
  parts.slot_clock = [&app] { return folders::slot_clock(app); };
  parts.signing = [&app] { return app.state().get<pexa_session::signin::SigningIn>(); };
  parts.signed_in_account = [](const pexa_session::signin::SigningIn& signing) {
    return roster::signed_in_account(signing);
  };
  parts.roster_key = [&app]() -> std::optional<pexa_store::RosterKey> {
    auto key = roster::read_roster_key(app);
    if (!key) return std::nullopt;
    return key->bytes();
  };
  parts.job_record = [&app](std::int64_t id) -> std::optional<pexa_core::domain::Job> {
    const auto listing = jobs::listing_state(app);
    return listing ? listing->job(id) : std::nullopt;
  };
  parts.device_journals = [&app](std::int64_t id) { return photos::device_journals(app, id); };
  parts.uploads = [&app] { return uploads_state(app); };
  parts.scan_dir = [&app](const roster::AccountHandle& account, std::int64_t id) {
    return photos::scan_dir_of(app, account, id);
  };
  parts.api = [&app]() -> std::optional<pexa_session::transport::Client> {
    auto rosters = roster::rosters_state(app);
    if (!rosters) return std::nullopt;
    return rosters->api();
  };
  parts.readiness = [&app](roster::AccountHandle account, pexa_store::RosterKey key, std::int64_t id,
                           pexa_scan::DeviceJournals journals) {
    return commit::read_readiness(app, std::move(account), std::move(key), id, commit::kPlatformCeilings,
                                  std::move(journals));
  };
  parts.recorded = [] { return pexa_upload::engine::commit_rows_reader(); };
  parts.thumb_base = [&app] { return app.shell().scheme_base(pexa_photo::THUMB_SCHEME); };
  return parts;
}

Task<SurveyRun> survey(App& app, std::int64_t job, std::optional<std::vector<std::string>> scheme,
                       pexa_upload::engine::SurveyFreshness fresh, bool asked, SurveyHooks hooks) {
  return pexa_upload::board::survey(survey_parts(app), job, std::move(scheme), fresh, asked, std::move(hooks));
}

}  // namespace pexa_desktop::upload

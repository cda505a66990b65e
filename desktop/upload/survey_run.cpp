#include "desktop/upload/survey_run.hpp"

#include <chrono>
#include <utility>

#include "desktop/app.hpp"
#include "desktop/folders.hpp"
#include "desktop/jobs.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/photos/sheet.hpp"
#include "desktop/roster.hpp"
#include "desktop/rosters.hpp"
#include "desktop/upload/set_aside.hpp"
#include "provider/provider.hpp"
#include "provider/wire.hpp"
#include "session/signin.hpp"
#include "upload/on_executor.hpp"
#include "upload/requests.hpp"
#include "upload/survey_reads.hpp"
#include "upload/uploads.hpp"

namespace pexa_desktop::upload {

namespace {

using W = sheet::NotReady::Why;
using pexa_upload::engine::Halt;
using pexa_upload::engine::SurveyFreshness;

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string fault_text(std::int64_t job, std::string_view what) {
  return "upload of job " + std::to_string(job) + ": " + std::string(what);
}

// The sign-in state as the upload engine asks it; renewals run on the blocking pool.
class EngineSigning final : public pexa_upload::engine::SigningIn {
 public:
  EngineSigning(std::shared_ptr<pexa_session::signin::SigningIn> signing, asio::any_io_executor blocking)
      : signing_(std::move(signing)), blocking_(std::move(blocking)) {}

  std::optional<pexa_upload::engine::Bearer> bearer() override {
    auto held = signing_->bearer();
    if (!held) return std::nullopt;
    return pexa_upload::engine::Bearer{held->first.text(), held->second};
  }
  std::optional<std::string> phase() override {
    auto account = signing_->signed_in_account();
    if (!account) return std::nullopt;
    return account->text();
  }
  asio::awaitable<void> usable_session(std::int64_t wall_ms) override {
    auto signing = signing_;
    co_await pexa_upload::on_executor(blocking_, [signing, wall_ms] { (void)signing->renew_if_due(wall_ms); });
  }

 private:
  std::shared_ptr<pexa_session::signin::SigningIn> signing_;
  asio::any_io_executor blocking_;
};

// What the read is handed beside the hooks.
struct ReadInput {
  std::int64_t job = 0;
  pexa_core::domain::Job record;
  std::string account;
  std::string token;
  std::shared_ptr<pexa_upload::engine::EngineLogin> login;
  std::shared_ptr<EngineSigning> signing;
  std::optional<pexa_upload::engine::KeptReading> kept;
  std::int64_t reading_ms = 0;
  std::optional<std::set<std::int64_t>> ids;
  pexa_scan::DeviceJournals journals;
  std::optional<std::vector<std::string>> scheme;
  SurveyFreshness fresh = SurveyFreshness::KeptIfRecent;
  bool asked = false;
};

// How the read ended: why the job is not ready, an engine stop, or its result.
using ReadAnswer = std::variant<sheet::NotReady, Halt, Surveyed>;

// The survey's read of the platform, the ledger, the scan and the files.
Task<ReadAnswer> survey_read(App& app, ReadInput in, SurveyHooks& hooks, pexa_upload::engine::KeptDigests& digests) {
  (void)digests;
  auto scans = folders::scans_state(app);
  std::optional<pexa_scan::Scans::Hold> slot;
  if (hooks.slot) slot = hooks.slot();
  if (!slot) {
    sheet::NotReady held = sheet::NotReady::of(W::SlotHeld);
    if (auto holder = scans->holder()) held.by = pexa_scan::slot_holder(*holder, in.job);
    co_return held;
  }

  auto rosters = roster::rosters_state(app);
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!rosters || !signing) co_return Halt(pexa_upload::engine::Pause(pexa_upload::engine::Pause::SignedOut{}));
  auto record = std::make_shared<pexa_upload::engine::RunRecord>();
  record->pacing.current = 4;
  pexa_upload::engine::NetworkPool pool(rosters->api(), 4);
  auto stop = hooks.stop;
  pexa_upload::engine::HaltCheck halt_check = [stop]() -> std::optional<Halt> {
    if (stop && stop->load()) return Halt(Halt::StopAsked{});
    return std::nullopt;
  };
  pexa_upload::engine::Requests requests(pexa_upload::engine::system_clock(), pexa_upload::engine::Timing{}, in.login,
                                         in.signing, pool.exchange(), halt_check, record);
  const pexa_provider::GotPhoto provider{pexa_provider::gotphoto::endpoints(signing->settings().api_base)};
  pexa_provider::JobRecord job_record;
  job_record.id = in.job;
  job_record.name = in.record.name;
  pexa_upload::engine::ReadContext ctx{requests, provider, job_record};

  auto status = co_await pexa_upload::engine::watch_read(*record, pexa_upload::engine::read_job_status(ctx));
  if (!status) co_return status.error();

  // The plans of the schemes are not made here yet.
  scans->set_fault(fault_text(in.job, "no plan of its albums can be made"));
  co_return sheet::NotReady::of(W::Fault);
}

}  // namespace

Task<SurveyRun> survey(App& app, std::int64_t job, std::optional<std::vector<std::string>> scheme,
                       SurveyFreshness fresh, bool asked, SurveyHooks hooks) {
  auto scans = folders::scans_state(app);
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  std::optional<roster::AccountHandle> account;
  if (signing) {
    std::function<std::optional<roster::AccountHandle>()> who = [signing] { return roster::signed_in_account(*signing); };
    account = co_await app.runtime().blocking(std::move(who));
  }
  if (!account) co_return sheet::NotReady::of(W::NoLogin);
  if (!roster::read_roster_key(app)) {
    sheet::NotReady unread = sheet::NotReady::of(W::Unread);
    unread.refusal = commit::CommitRefusal::of(commit::CommitRefusal::Kind::NoKey);
    co_return unread;
  }
  if (auto holder = scans->holder();
      holder && holder->job == job && holder->purpose != pexa_scan::Purpose::Upload) {
    sheet::NotReady held = sheet::NotReady::of(W::SlotHeld);
    held.by = pexa_scan::slot_holder(*holder, job);
    co_return held;
  }
  const auto listing = jobs::listing_state(app);
  std::optional<pexa_core::domain::Job> record = listing ? listing->job(job) : std::nullopt;
  if (!record) {
    scans->set_fault(fault_text(job, "not in the job list"));
    co_return sheet::NotReady::of(W::Fault);
  }
  pexa_scan::DeviceJournals journals = co_await photos::device_journals(app, job);

  auto uploads = uploads_state(app);
  if (!uploads) co_return sheet::NotReady::of(W::Fault);
  auto& kept = uploads->survey_kept();
  const std::int64_t start_ms = monotonic_ms();
  const auto scan_dir = photos::scan_dir_of(app, *account, job);
  if (fresh == SurveyFreshness::Refresh)
    co_await pexa_upload::engine::refresh_job(app.runtime().blocking_pool().get_executor(), kept, scan_dir, job);
  const std::uint64_t reading_generation = kept.reading_generation(job);
  const std::uint64_t digests_generation = kept.digests_generation(job);

  auto engine_signing = std::make_shared<EngineSigning>(signing, app.runtime().blocking_pool().get_executor());
  auto login = pexa_upload::engine::EngineLogin::fresh_login(*engine_signing, account->text());
  auto bearer = engine_signing->bearer();
  if (!login || !bearer || bearer->login != account->text()) co_return sheet::NotReady::of(W::SignedOut);

  ReadInput in;
  in.job = job;
  in.record = *record;
  in.account = account->text();
  in.token = bearer->token;
  in.login = login;
  in.signing = engine_signing;
  in.reading_ms = start_ms;
  if (fresh != SurveyFreshness::Refresh) in.kept = kept.kept_reading(job, in.account, in.token, fresh, start_ms);
  if (in.kept) {
    in.reading_ms = in.kept->at_ms;
    std::set<std::int64_t> ids;
    for (const auto& [id, name] : in.kept->reading->albums) ids.insert(id);
    in.ids = std::move(ids);
  }
  in.journals = std::move(journals);
  in.scheme = std::move(scheme);
  in.fresh = fresh;
  in.asked = asked;

  pexa_upload::engine::KeptDigests digests = kept.take_digests(job);
  ReadAnswer answer = co_await survey_read(app, std::move(in), hooks, digests);
  (void)kept.put_digests(job, digests_generation, std::move(digests));

  if (auto* not_ready = std::get_if<sheet::NotReady>(&answer)) {
    if (not_ready->why == W::WithoutAPassword) kept.forget_reading(job);
    co_return std::move(*not_ready);
  }
  if (auto* halt = std::get_if<Halt>(&answer)) {
    if (std::holds_alternative<Halt::StopAsked>(halt->arm)) co_return sheet::Stopped{};
    kept.forget_reading(job);
    co_return sheet::not_ready_for(*halt);
  }
  (void)reading_generation;
  co_return std::move(std::get<Surveyed>(answer));
}

sheet::Surveying surveying_of(SurveyRun run) {
  if (auto* s = std::get_if<Surveyed>(&run)) return std::move(s->shown);
  if (auto* n = std::get_if<sheet::NotReady>(&run)) return std::move(*n);
  return sheet::Stopped{};
}

}  // namespace pexa_desktop::upload

#include "desktop/upload/runner.hpp"

#include <charconv>
#include <utility>

#include "desktop/jobs.hpp"
#include "desktop/upload/engine_signing.hpp"
#include "desktop/upload/press.hpp"
#include "desktop/upload/set_aside.hpp"
#include "provider/provider.hpp"
#include "scan/bind.hpp"
#include "session/signin.hpp"
#include "session/transport.hpp"

namespace pexa_desktop::upload {

namespace fs = std::filesystem;
namespace engine = pexa_upload::engine;

namespace {

std::int64_t account_number(const std::string& text) {
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() ? out : 0;
}

std::chrono::steady_clock::time_point instant_of(std::int64_t monotonic_ms) {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(monotonic_ms));
}

// The survey's reading the press of this run handed over, taken out of the press state when it
// was made for this press, kept only when made under the same login and token.
std::optional<engine::CarriedReading> carried_for(PressState& presses, std::int64_t job,
                                                  const std::optional<std::uint32_t>& press, const std::string& login,
                                                  const std::string& token) {
  auto handed = presses.hand_over_of(job);
  if (!handed || !press || handed->press != *press) return std::nullopt;
  presses.hand_over(job, std::nullopt);
  const ReadingHandOver& over = handed->reading;
  if (over.account != login || over.token != token || !over.reading) return std::nullopt;
  engine::CarriedReading carried;
  carried.press = handed->press;
  carried.login = over.account;
  carried.token = over.token;
  carried.read_at = instant_of(over.reading_ms);
  carried.began_at = instant_of(over.began_ms);
  carried.generation = over.changes;
  carried.quota = over.reading->room;
  carried.job_status = over.reading->job_status;
  return carried;
}

}  // namespace

JobRunner app_runner(const App& app, RunnerSeam seam) {
  return [&app, seam](const fs::path& login_folder, const QueueEntry& entry) -> asio::awaitable<RunEnd> {
    auto signing = app.state().get<pexa_session::signin::SigningIn>();
    auto transport = app.state().get<pexa_session::transport::Transport>();
    auto uploads = uploads_state(app);
    auto presses = press_state(app);
    if (!signing || !transport || !uploads || !presses)
      co_return engine::run_end::Halted{engine::Halt(engine::Pause(engine::Pause::SignedOut{}))};
    auto blocking = app.runtime().blocking_pool().get_executor();
    auto engine_signing = std::make_shared<EngineSigning>(signing, blocking);
    const auto account = signing->signed_in_account();
    const auto bearer = signing->bearer();
    if (!account || !bearer || login_folder.filename() != account->text())
      co_return engine::run_end::Halted{engine::Halt(engine::Pause(engine::Pause::SignedOut{}))};
    auto login = engine::EngineLogin::fresh_login(*engine_signing, account->text());
    if (!login) co_return engine::run_end::Halted{engine::Halt(engine::Pause(engine::Pause::SignedOut{}))};

    auto provider = std::make_shared<const pexa_provider::GotPhoto>(
        pexa_provider::gotphoto::endpoints(signing->settings().api_base));
    const std::uint32_t threads = std::max<std::uint32_t>(1, uploads->settings().concurrency);
    auto pool = std::make_shared<engine::NetworkPool>(transport->api, threads);

    engine::RunInput input;
    input.job = entry.job;
    input.press = entry.press;
    if (auto listing = jobs::listing_state(app))
      for (const auto& job : listing->snapshot()) {
        pexa_provider::JobRecord record;
        record.id = job.id;
        record.name = job.name;
        record.internal_name = job.internal_name;
        input.job_list.push_back(std::move(record));
      }
    input.scan_dir = pexa_scan::sources::scan_directory(login_folder, entry.job);
    input.rules = provider->upload_rules().upload;
    input.carried = carried_for(*presses, entry.job, entry.press, account->text(), bearer->second);
    input.generation = uploads->generation();

    engine::RunnerDeps deps;
    deps.blocking = blocking;
    deps.engine = uploads;
    deps.clock = seam.clock ? seam.clock : engine::system_clock();
    deps.timing = seam.timing;
    deps.login = std::move(login);
    deps.signing = engine_signing;
    deps.exchange = pool->exchange();
    deps.post = engine::post_on(pool->pool(), transport->transfers);
    deps.provider = provider;
    deps.account = account_number(account->text());
    deps.discarded = [presses](std::int64_t job, std::uint32_t press) { return presses->stopped().discarded(job, press); };
    deps.watch = seam.watch;
    auto running = engine::run_upload(std::move(deps), std::move(input));
    RunEnd end = co_await std::move(running);
    co_return end;
  };
}

void install_runner(const App& app) {
  if (auto worker = upload_worker(app)) worker->set_runner(app_runner(app));
}

}  // namespace pexa_desktop::upload

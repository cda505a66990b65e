#include "desktop/upload/worker.hpp"

#include <utility>

#include "desktop/upload/board.hpp"
#include "desktop/rosters.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/set_aside.hpp"
#include "platform/clock.hpp"
#include "session/signin.hpp"
#include "session/transport.hpp"
#include "upload/tasks/on_executor.hpp"
#include "upload/survey/steps.hpp"

namespace pexa_desktop::upload {

namespace engine = pexa_upload::engine;

namespace {

std::int64_t boot_now_ms() { return static_cast<std::int64_t>(pexa_platform::boot_clock_ms().value_or(0)); }

}  // namespace

std::shared_ptr<UploadWorker> upload_worker(const App& app) {
  auto activity = app.state().get<pexa_upload::hold::Activity>();
  if (!activity) return nullptr;
  auto uploads = uploads_state(app);
  auto press = press_state(app);
  return app.state().get_or_put<UploadWorker>([&] {
    return std::make_shared<UploadWorker>(app.runtime().workers().get_executor(),
                                          app.runtime().blocking_pool().get_executor(), activity, uploads,
                                          boot_now_ms, [press] { return press->queue_lock().acquire(); });
  });
}

std::shared_ptr<UploadQueue> signed_in_queue(const App& app) {
  auto worker = upload_worker(app);
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!worker || !signing || !worker->has_runner()) return nullptr;
  auto account = signing->signed_in_account();
  if (!account) return nullptr;
  return worker->queue(engine::login_folder(uploads_state(app)->scans_folder(), *account));
}

void kick_uploads(const App& app) {
  if (auto queue = signed_in_queue(app)) queue->pressed();
}

void kick_after_sign_in(const App& app) {
  if (auto queue = signed_in_queue(app)) queue->signed_in();
}

namespace {

// Whether the API base gives any HTTP answer, asked on the blocking pool.
asio::awaitable<bool> api_answers(const App& app) {
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  auto transport = app.state().get<pexa_session::transport::Transport>();
  if (!signing || !transport) co_return false;
  auto ask = [client = transport->api, url = signing->settings().api_base] {
    pexa_provider::ProviderRequest request;
    request.url = url;
    return pexa_session::transport::exchange(client, request).status != 0;
  };
  auto asking = pexa_upload::on_executor(app.runtime().blocking_pool().get_executor(), std::move(ask));
  co_return co_await std::move(asking);
}

}  // namespace

Task<void> resume_watch(const App& app) {
  std::optional<ClockLook> before = look_at_clocks();
  const std::function<asio::awaitable<bool>()> answered = [&app] { return api_answers(app); };
  while (true) {
    auto waiting = sleep_for(kResumeEvery);
    co_await std::move(waiting);
    const std::optional<ClockLook> now = look_at_clocks();
    if (auto queue = signed_in_queue(app)) {
      auto looking = resume_look(*queue, before, now, answered);
      co_await std::move(looking);
    }
    before = now;
  }
}

void kick_after_job_list(const App& app) {
  if (auto queue = signed_in_queue(app)) queue->kick();
  // The board's rows take their names, and whether their jobs are listed, from the job list: a
  // reading made before the list held a row's job named it by its id, so the board reads again.
  if (board::unlisted_now_listed(app)) uploads_state(app)->registry().changed().wake();
}

}  // namespace pexa_desktop::upload

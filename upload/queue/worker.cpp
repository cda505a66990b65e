#include "upload/queue/worker.hpp"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <utility>

#include "platform/clock.hpp"
#include "upload/survey/steps.hpp"

namespace pexa_upload::board {

namespace fs = std::filesystem;

namespace {

std::int64_t wall_now_ms() { return pexa_platform::wall_clock_ms().value_or(0); }

}  // namespace

asio::awaitable<void> sleep_for(std::chrono::milliseconds wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor, wait);
  co_await timer.async_wait(asio::use_awaitable);
}

UploadWorker::UploadWorker(asio::any_io_executor executor, asio::any_io_executor blocking,
                           std::shared_ptr<hold::Activity> activity, std::shared_ptr<engine::Uploads> uploads,
                           std::function<std::int64_t()> now_ms,
                           std::function<asio::awaitable<Permits>()> lock_queue)
    : executor_(std::move(executor)),
      blocking_(std::move(blocking)),
      activity_(std::move(activity)),
      uploads_(std::move(uploads)),
      now_ms_(std::move(now_ms)),
      lock_queue_(std::move(lock_queue)) {}

void UploadWorker::set_runner(JobRunner run) {
  std::lock_guard hold(lock_);
  run_ = run ? std::make_shared<const JobRunner>(std::move(run)) : nullptr;
}

bool UploadWorker::has_runner() const {
  std::lock_guard hold(lock_);
  return run_ != nullptr;
}

std::shared_ptr<UploadQueue> UploadWorker::queue(const fs::path& login_folder) {
  {
    std::lock_guard hold(lock_);
    if (auto found = queues_.find(login_folder); found != queues_.end()) return found->second;
  }
  auto made = std::make_shared<UploadQueue>(executor_, deps_for(login_folder), now_ms_);
  // The board reads the queue's state from the engine: how each pass ended.
  made->on_pass([uploads = uploads_](const engine::QueueRan& ran) {
    engine::QueueState state = engine::QueueState::Idle{};
    if (const auto* stopped = std::get_if<engine::queue_ran::Stopped>(&ran)) state = engine::QueueState::Stopped{stopped->stop};
    if (const auto* paused = std::get_if<engine::queue_ran::Paused>(&ran)) state = engine::QueueState::Paused{paused->pause};
    uploads->reading().set_queue(std::move(state));
  });
  std::lock_guard hold(lock_);
  return queues_.try_emplace(login_folder, std::move(made)).first->second;
}

std::uint64_t UploadWorker::restarts() const {
  std::lock_guard hold(lock_);
  std::uint64_t sum = 0;
  for (const auto& [folder, queue] : queues_) sum += queue->runs().restarts();
  return sum;
}

void UploadWorker::reset_runs() {
  std::lock_guard hold(lock_);
  for (const auto& [folder, queue] : queues_) queue->runs().reset();
}

engine::QueueDeps UploadWorker::deps_for(const fs::path& login_folder) {
  engine::QueueDeps deps;
  deps.folder = login_folder;
  deps.blocking = blocking_;
  deps.lock_queue = lock_queue_;
  deps.begin_worker = [activity = activity_] { return activity->begin_worker() == pexa_upload::hold::Begin::Taken; };
  deps.end_worker = [activity = activity_] { activity->end_worker(); };
  deps.run_job = [this, login_folder](const QueueEntry& entry) -> asio::awaitable<RunEnd> {
    std::shared_ptr<const JobRunner> run;
    {
      std::lock_guard hold(lock_);
      run = run_;
    }
    if (!run) co_return engine::run_end::Halted{engine::Halt(engine::Halt::StopAsked{})};
    auto running = (*run)(login_folder, entry);
    co_return co_await std::move(running);
  };
  deps.record_stop = [uploads = uploads_, login_folder](const QueueEntry& entry, const engine::Remedy& remedy,
                                                        const engine::StopCause& cause) {
    auto handle = uploads->ledger_for(login_folder / std::to_string(entry.job));
    (void)handle->record_stop(remedy, cause, entry.press.value_or(0), wall_now_ms());
  };
  deps.after_run = [uploads = uploads_](std::int64_t job) {
    uploads->survey_kept().forget_reading(job);
    uploads->next_generation();
  };
  deps.wait_asked = [](std::uint64_t seconds) -> asio::awaitable<bool> {
    auto waiting = sleep_for(std::chrono::seconds(std::min<std::uint64_t>(seconds, 86'400)));
    co_await std::move(waiting);
    co_return false;
  };
  return deps;
}

std::optional<ClockLook> look_at_clocks() {
  const auto wall = pexa_platform::wall_clock_ms();
  const auto boot = pexa_platform::boot_clock_ms();
  if (!wall || !boot) return std::nullopt;
  return ClockLook{*wall, static_cast<std::int64_t>(*boot)};
}

asio::awaitable<void> resume_look(UploadQueue& queue, std::optional<ClockLook> before, std::optional<ClockLook> now,
                                  const std::function<asio::awaitable<bool>()>& answered) {
  if (before && now && engine::clock_jumped(before->wall_ms, before->boot_ms, now->wall_ms, now->boot_ms))
    queue.kick();
  if (!queue.runs().backing_off_until()) co_return;
  // The wait is over: the queue tries again, whether the platform answers or not.
  queue.try_when_due();
  if (!queue.runs().backing_off_until() || queue.running() || !answered) co_return;
  auto asking = answered();
  if (co_await std::move(asking)) queue.retry_now();
}

}  // namespace pexa_upload::board

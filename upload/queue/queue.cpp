#include "upload/queue/queue.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <limits>

#include "upload/requests/requests.hpp"
#include "upload/tasks/on_executor.hpp"

namespace pexa_upload::engine {

namespace {

using QueueRead = pexa_core::Result<std::vector<QueueEntry>, std::string>;

asio::awaitable<QueueRead> read_queue(const QueueDeps& deps) {
  auto read = [folder = deps.folder]() -> QueueRead {
    try {
      return read_queue_file(folder);
    } catch (const std::exception& e) {
      return pexa_core::err(std::string(e.what()));
    }
  };
  auto reading = on_executor(deps.blocking, std::move(read));
  co_return co_await std::move(reading);
}

// Takes the job's entry off the queue when it still holds `press` (any press when none is
// given). Answers the failure's words.
asio::awaitable<std::optional<std::string>> leave_queue(const QueueDeps& deps, std::int64_t job,
                                                        std::optional<std::optional<std::uint32_t>> press) {
  auto change = [folder = deps.folder, job, press]() -> std::optional<std::string> {
    try {
      auto entries = read_queue_file(folder);
      if (!entries) return entries.error();
      const auto before = entries->size();
      std::erase_if(*entries, [&](const QueueEntry& e) { return e.job == job && (!press || e.press == *press); });
      if (entries->size() == before) return std::nullopt;
      auto written = write_queue_file(folder, *entries);
      if (!written) return written.error();
      return std::nullopt;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  std::optional<Permits> held;
  if (deps.lock_queue) {
    auto locking = deps.lock_queue();
    held.emplace(co_await std::move(locking));
  }
  auto changing = on_executor(deps.blocking, std::move(change));
  co_return co_await std::move(changing);
}

asio::awaitable<void> note_stop(const QueueDeps& deps, QueueEntry entry, Remedy remedy, StopCause cause) {
  if (!deps.record_stop) co_return;
  auto write = [&deps, entry = std::move(entry), remedy = std::move(remedy), cause = std::move(cause)] {
    try {
      deps.record_stop(entry, remedy, cause);
    } catch (...) {
      // The stop is told on the board from the run's answer; a line that will not write is lost.
    }
  };
  auto writing = on_executor(deps.blocking, std::move(write));
  co_await std::move(writing);
}

// The pass's next step after a run: go on (none), or end the pass.
using After = std::optional<QueueRan>;

asio::awaitable<After> act_on(const QueueDeps& deps, const QueueEntry& entry, RunEnd end) {
  if (auto* stopped = std::get_if<run_end::Stopped>(&end)) {
    if (auto cause = stop_cause(stopped->stop)) {
      auto noting = note_stop(deps, entry, stopped->remedy, *cause);
      co_await std::move(noting);
    }
  }
  if (auto* halted = std::get_if<run_end::Halted>(&end)) {
    const Halt& halt = halted->halt;
    if (const auto* stop = std::get_if<QueueStop>(&halt.arm)) co_return queue_ran::Stopped{*stop};
    if (const auto* pause = std::get_if<Pause>(&halt.arm)) {
      if (const auto* asked = std::get_if<Pause::AskedToWait>(&pause->arm)) {
        if (!deps.wait_asked) co_return std::nullopt;
        auto waiting = deps.wait_asked(asked->seconds);
        if (co_await std::move(waiting)) co_return queue_ran::StopAsked{};
        co_return std::nullopt;  // the same job runs again
      }
      co_return queue_ran::Paused{*pause};
    }
    co_return queue_ran::StopAsked{};
  }
  std::optional<std::optional<std::uint32_t>> only_press;
  if (std::holds_alternative<run_end::UploadEnded>(end) || std::holds_alternative<run_end::PressSuperseded>(end))
    only_press = entry.press;
  auto leaving = leave_queue(deps, entry.job, only_press);
  if (auto failed = co_await std::move(leaving)) co_return queue_ran::Stopped{QueueStop(QueueStop::NotKept{*failed})};
  co_return std::nullopt;
}

}  // namespace

// ---- Runs ----

bool Runs::may_run(std::int64_t now_ms) const {
  std::lock_guard hold(lock_);
  return !refused_ && (!until_ || now_ms >= *until_);
}

void Runs::note(const QueueRan& ran, std::int64_t now_ms, std::uint64_t uploaded) {
  std::lock_guard hold(lock_);
  if (uploaded > 0) {
    unreachable_ = 0;
    ++restarts_;
  }
  const auto* stopped = std::get_if<queue_ran::Stopped>(&ran);
  if (stopped && std::holds_alternative<QueueStop::Unreachable>(stopped->stop.arm)) {
    ++unreachable_;
    std::int64_t wait = kBackOffFirstMs;
    for (std::uint32_t i = 1; i < unreachable_ && wait < kBackOffMostMs; ++i) wait *= 2;
    until_ = add_ms(now_ms, std::min(wait, kBackOffMostMs));
    return;
  }
  if (stopped && std::holds_alternative<QueueStop::LoginRefused>(stopped->stop.arm)) refused_ = true;
  unreachable_ = 0;
  until_.reset();
}

void Runs::pressed() {
  std::lock_guard hold(lock_);
  unreachable_ = 0;
  until_.reset();
  ++restarts_;
}

void Runs::take_up(bool sign_in) {
  std::lock_guard hold(lock_);
  unreachable_ = 0;
  until_.reset();
  if (sign_in) refused_ = false;
}

void Runs::reset() {
  std::lock_guard hold(lock_);
  unreachable_ = 0;
  until_.reset();
  refused_ = false;
}

void Runs::retry_now() {
  std::lock_guard hold(lock_);
  until_.reset();
}

void Runs::signed_in() {
  std::lock_guard hold(lock_);
  refused_ = false;
  unreachable_ = 0;
  until_.reset();
  ++restarts_;
}

std::optional<std::int64_t> Runs::backing_off_until() const {
  std::lock_guard hold(lock_);
  return until_;
}

bool Runs::login_held() const {
  std::lock_guard hold(lock_);
  return refused_;
}

std::uint64_t Runs::restarts() const {
  std::lock_guard hold(lock_);
  return restarts_;
}

// ---- Discards ----

void Discards::discard(std::int64_t job, std::uint32_t press) {
  std::lock_guard hold(lock_);
  discarded_.emplace(job, press);
}

bool Discards::discarded(std::int64_t job, std::uint32_t press) const {
  std::lock_guard hold(lock_);
  return discarded_.contains({job, press});
}

void Discards::forget_from(std::int64_t job, std::uint32_t press) {
  std::lock_guard hold(lock_);
  discarded_.erase(discarded_.lower_bound({job, press}), discarded_.upper_bound({job, std::numeric_limits<std::uint32_t>::max()}));
}

bool Discards::begin_stopping(std::int64_t job) {
  std::lock_guard hold(lock_);
  return stopping_.insert(job).second;
}

void Discards::end_stopping(std::int64_t job) {
  std::lock_guard hold(lock_);
  stopping_.erase(job);
}

bool Discards::stopping(std::int64_t job) const {
  std::lock_guard hold(lock_);
  return stopping_.contains(job);
}

// ---- The pass ----

asio::awaitable<QueueRan> run_queue(const QueueDeps& deps) {
  if (deps.begin_worker && !deps.begin_worker()) co_return queue_ran::Paused{Pause(Pause::Installing{})};
  struct Mark {
    const QueueDeps& deps;
    ~Mark() {
      if (deps.end_worker) deps.end_worker();
    }
  } mark{deps};
  while (true) {
    auto reading = read_queue(deps);
    QueueRead entries = co_await std::move(reading);
    if (!entries) co_return queue_ran::Stopped{QueueStop(QueueStop::NotKept{entries.error()})};
    if (entries->empty()) co_return queue_ran::Emptied{};
    const QueueEntry entry = entries->front();
    auto running = deps.run_job(entry);
    RunEnd end = co_await std::move(running);
    if (deps.after_run) deps.after_run(entry.job);
    auto acting = act_on(deps, entry, std::move(end));
    if (After after = co_await std::move(acting)) co_return std::move(*after);
  }
}

// ---- The kicks ----

UploadQueue::UploadQueue(asio::any_io_executor executor, QueueDeps deps, std::function<std::int64_t()> now_ms)
    : executor_(std::move(executor)), deps_(std::move(deps)), now_ms_(std::move(now_ms)) {
  // Each run is noted as the running job for as long as it is awaited.
  deps_.run_job = [this, run = std::move(deps_.run_job)](const QueueEntry& entry) -> asio::awaitable<RunEnd> {
    struct Noted {
      UploadQueue& queue;
      Noted(UploadQueue& q, std::int64_t job) : queue(q) {
        std::lock_guard hold(queue.lock_);
        queue.job_ = job;
      }
      ~Noted() {
        std::lock_guard hold(queue.lock_);
        queue.job_.reset();
      }
    } noted(*this, entry.job);
    auto running = run(entry);
    RunEnd end = co_await std::move(running);
    const std::uint64_t done = std::visit([](const auto& arm) { return arm.tally.done; }, end);
    {
      std::lock_guard hold(lock_);
      uploaded_ += done;
    }
    co_return end;
  };
}

std::optional<std::int64_t> UploadQueue::running_job() const {
  std::lock_guard hold(lock_);
  return job_;
}

void UploadQueue::kick() { kick_for(Again::Kick); }

void UploadQueue::kick_for(Again why) {
  {
    std::lock_guard hold(lock_);
    if (running_) {
      again_ = std::max(again_, why);
      return;
    }
    if (!runs_.may_run(now_ms_())) return;
    running_ = true;
    again_ = Again::No;
  }
  // The pass holds its queue: the runtime may drop the pass's frame after the queue's owner let go.
  auto keeping = [](std::shared_ptr<UploadQueue> self, UploadQueue* queue) -> asio::awaitable<void> {
    auto working = queue->work();
    co_await std::move(working);
  };
  // The pass is one task: it and everything it spawns (a run's sendings, album passes, checks and
  // read-backs) take turns on a strand of the executor rather than spreading over its threads.
  // Their work between waits is short and shares the run record's locks, and each reply handed
  // back woke another of the pool's threads: at a day's end of an upload some ten thread switches
  // for each of its five thousand read-backs.
  asio::co_spawn(asio::make_strand(executor_), keeping(weak_from_this().lock(), this), asio::detached);
}

void UploadQueue::pressed() {
  runs_.pressed();
  kick_for(Again::Press);
}

void UploadQueue::signed_in() {
  runs_.signed_in();
  kick_for(Again::SignIn);
}

void UploadQueue::retry_now() {
  runs_.retry_now();
  kick();
}

void UploadQueue::try_when_due() {
  if (!runs_.backing_off_until() || running()) return;
  kick();  // refused while the wait lasts
}

bool UploadQueue::running() const {
  std::lock_guard hold(lock_);
  return running_;
}

void UploadQueue::on_pass(std::function<void(const QueueRan&)> seen) {
  std::lock_guard hold(lock_);
  seen_ = std::move(seen);
}

asio::awaitable<void> UploadQueue::work() {
  while (true) {
    std::uint64_t before = 0;
    {
      std::lock_guard hold(lock_);
      before = uploaded_;
    }
    auto passing = run_queue(deps_);
    const QueueRan ran = co_await std::move(passing);
    std::function<void(const QueueRan&)> seen;
    bool more = false;
    {
      std::lock_guard hold(lock_);
      runs_.note(ran, now_ms_(), uploaded_ - before);
      seen = seen_;
      // A press or a sign-in during the pass ends what the pass's end began.
      if (again_ == Again::Press || again_ == Again::SignIn) runs_.take_up(again_ == Again::SignIn);
      more = again_ != Again::No && runs_.may_run(now_ms_());
      again_ = Again::No;
      running_ = more;
    }
    if (seen) seen(ran);
    if (!more) co_return;
  }
}

bool clock_jumped(std::int64_t wall_before, std::int64_t boot_before, std::int64_t wall_now, std::int64_t boot_now) {
  const std::int64_t wall = since_ms(wall_now, wall_before);
  const std::int64_t boot = since_ms(boot_now, boot_before);
  const std::int64_t apart = wall > boot ? since_ms(wall, boot) : since_ms(boot, wall);
  return apart > kClockJumpMs;
}

}  // namespace pexa_upload::engine

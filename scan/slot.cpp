#include "scan/slot.hpp"

#include <algorithm>
#include <thread>

namespace pexa_scan {

namespace {
constexpr auto kLook = std::chrono::milliseconds(15);
constexpr auto kCeiling = std::chrono::milliseconds(10'000);

// Only a re-tag (5) or an upload (7) may be waited for: both bits 0 and 2 set.
bool may_wait_behind(const std::optional<Holder>& h) {
  return h && (static_cast<std::uint8_t>(h->purpose) & 0b101) == 0b101;
}
}  // namespace

SlotHolder slot_holder(const Holder& held, std::int64_t asking_job) {
  if (held.job != asking_job) return SlotHolder::Other;
  return held.purpose == Purpose::Codes ? SlotHolder::ThisCodes : SlotHolder::ThisScan;
}

bool held_for_work_on(const std::optional<Holder>& held, std::int64_t job) {
  return held && held->job == job && held->purpose != Purpose::Upload;
}

bool folder_change_on(const std::optional<Holder>& held, std::int64_t job) {
  return held && held->job == job && (held->purpose == Purpose::Bind || held->purpose == Purpose::Change);
}

std::string_view slot_holder_tag(SlotHolder h) {
  switch (h) {
    case SlotHolder::ThisScan: return "this-scan";
    case SlotHolder::ThisCodes: return "this-codes";
    case SlotHolder::Other: return "other";
  }
  return "other";
}

std::string_view ask_tag(AskAnswer a) {
  switch (a) {
    case AskAnswer::Asked: return "asked";
    case AskAnswer::NotScanning: return "not-scanning";
    case AskAnswer::AnotherJobs: return "another-jobs";
  }
  return "not-scanning";
}

SlotClock SlotClock::real() {
  SlotClock c;
  c.now = [] { return std::chrono::steady_clock::now(); };
  c.sleep = [](std::chrono::milliseconds d) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, d);
    co_await timer.async_wait(asio::use_awaitable);
  };
  return c;
}

Scans::Hold& Scans::Hold::operator=(Hold&& o) noexcept {
  if (this != &o) {
    release();
    scans_ = std::exchange(o.scans_, nullptr);
    stop_ = std::move(o.stop_);
    warned_ = std::move(o.warned_);
  }
  return *this;
}

void Scans::Hold::release() {
  if (Scans* s = std::exchange(scans_, nullptr)) s->freed();
}

pexa_core::Result<Scans::Hold, Holder> Scans::hold(std::optional<std::int64_t> job, Purpose purpose) {
  std::lock_guard lock(lock_);
  if (holding_) return pexa_core::err(holding_->who);
  auto stop = std::make_shared<StopRequest>(0);
  auto warned = std::make_shared<Warned>();
  warned->set(ledgers::Asked{});
  holding_ = Holding{Holder{job, purpose}, stop, warned};
  return Hold(this, std::move(stop), std::move(warned));
}

std::optional<Holder> Scans::holder() const {
  std::lock_guard lock(lock_);
  if (!holding_) return std::nullopt;
  return holding_->who;
}

asio::awaitable<bool> Scans::wait_for_slot(SlotClock clock) const {
  const auto began = clock.now();
  // Named: GCC 12 can destroy a temporary of a co_await expression twice.
  asio::awaitable<bool> waited = wait_for_slot(std::move(clock), began);
  co_return co_await std::move(waited);
}

asio::awaitable<bool> Scans::wait_for_slot(SlotClock clock, std::chrono::steady_clock::time_point began) const {
  const auto deadline = began + kCeiling;
  while (may_wait_behind(holder())) {
    if (clock.now() >= deadline) co_return true;
    co_await clock.sleep(kLook);
  }
  co_return false;
}

void Scans::wait_for_slot(const std::function<void(std::chrono::milliseconds)>& sleep) const {
  const auto deadline = std::chrono::steady_clock::now() + kCeiling;
  std::chrono::milliseconds slept{0};
  while (may_wait_behind(holder())) {
    // A replaced sleep keeps its own time, so a test's wait ends after 10 s of its sleeps.
    const bool passed = sleep ? slept >= kCeiling : std::chrono::steady_clock::now() >= deadline;
    if (passed) return;
    if (sleep) sleep(kLook);
    else std::this_thread::sleep_for(kLook);
    slept += kLook;
  }
}

AskAnswer Scans::ask(std::int64_t job, std::uint8_t request, ledgers::Asked warned) {
  std::lock_guard lock(lock_);
  if (!holding_ || holding_->who.purpose != Purpose::Scan) return AskAnswer::NotScanning;
  if (holding_->who.job != job) return AskAnswer::AnotherJobs;
  holding_->warned->set(warned);
  holding_->stop->store(request);
  return AskAnswer::Asked;
}

void Scans::set_fault(std::string text) {
  std::lock_guard lock(fault_lock_);
  fault_ = std::move(text);
}

std::optional<std::string> Scans::fault() const {
  std::lock_guard lock(fault_lock_);
  return fault_;
}

void Scans::owe_retag(OwedRetag owed) {
  std::lock_guard lock(owed_lock_);
  std::erase_if(owed_, [&](const OwedRetag& o) { return o.login == owed.login && o.job == owed.job; });
  owed_.push_back(std::move(owed));
}

void Scans::settle_retag(const std::string& login, std::int64_t job) {
  std::lock_guard lock(owed_lock_);
  std::erase_if(owed_, [&](const OwedRetag& o) { return o.login == login && o.job == job; });
}

bool Scans::retag_pending(const std::string& login, std::int64_t job) const {
  {
    std::lock_guard lock(owed_lock_);
    if (std::any_of(owed_.begin(), owed_.end(), [&](const OwedRetag& o) { return o.login == login && o.job == job; }))
      return true;
  }
  const auto h = holder();
  return h && h->job == job && h->purpose == Purpose::Retag;
}

std::vector<OwedRetag> Scans::take_owed() {
  std::lock_guard lock(owed_lock_);
  return std::exchange(owed_, {});
}

void Scans::clear_owed_retags() {
  std::lock_guard lock(owed_lock_);
  owed_.clear();
}

std::uint64_t Scans::freed_count() const {
  std::lock_guard lock(lock_);
  return freed_count_;
}

void Scans::wait_freed(std::uint64_t seen, std::function<void(std::uint64_t)> wake) {
  std::uint64_t now = 0;
  {
    std::lock_guard lock(lock_);
    if (freed_count_ == seen) {
      freed_waiters_.push_back(std::move(wake));
      return;
    }
    now = freed_count_;
  }
  wake(now);
}

void Scans::on_freed(std::function<void()> listener) {
  std::lock_guard lock(lock_);
  on_freed_ = std::move(listener);
}

void Scans::freed() {
  std::function<void()> tell;
  std::vector<std::function<void(std::uint64_t)>> waiters;
  std::uint64_t now = 0;
  {
    std::lock_guard lock(lock_);
    holding_.reset();
    now = ++freed_count_;
    waiters = std::exchange(freed_waiters_, {});
    tell = on_freed_;
  }
  for (auto& w : waiters) w(now);
  if (tell) tell();
}

}  // namespace pexa_scan

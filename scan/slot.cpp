#include "scan/slot.hpp"

#include <thread>

namespace pexa_scan {

Scans::Hold& Scans::Hold::operator=(Hold&& o) noexcept {
  if (this != &o) {
    release();
    scans_ = std::exchange(o.scans_, nullptr);
  }
  return *this;
}

void Scans::Hold::release() {
  if (Scans* s = std::exchange(scans_, nullptr)) s->freed();
}

pexa_core::Result<Scans::Hold, Holder> Scans::hold(std::optional<std::int64_t> job, Purpose purpose) {
  std::lock_guard lock(lock_);
  if (holder_) return pexa_core::err(*holder_);
  holder_ = Holder{job, purpose};
  return Hold(this);
}

std::optional<Holder> Scans::holder() const {
  std::lock_guard lock(lock_);
  return holder_;
}

void Scans::wait_for_slot(const std::function<void(std::chrono::milliseconds)>& sleep) const {
  using namespace std::chrono_literals;
  constexpr auto step = 15ms;
  constexpr auto ceiling = 10'000ms;
  for (std::chrono::milliseconds slept{0}; slept < ceiling; slept += step) {
    const auto h = holder();
    if (!h || (h->purpose != Purpose::Retag && h->purpose != Purpose::Upload)) return;
    if (sleep) sleep(step);
    else std::this_thread::sleep_for(step);
  }
}

void Scans::set_fault(std::string text) {
  std::lock_guard lock(lock_);
  fault_ = std::move(text);
}

std::optional<std::string> Scans::fault() const {
  std::lock_guard lock(lock_);
  return fault_;
}

void Scans::on_freed(std::function<void()> listener) {
  std::lock_guard lock(lock_);
  on_freed_ = std::move(listener);
}

void Scans::freed() {
  std::function<void()> tell;
  {
    std::lock_guard lock(lock_);
    holder_.reset();
    tell = on_freed_;
  }
  if (tell) tell();
}

}  // namespace pexa_scan

#include "desktop/lid.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/steady_timer.hpp>

#include "platform/desktop_facts.hpp"

namespace pexa_desktop::lid {

void Cell::Shared::settle(bool answer) {
  std::vector<std::function<void(bool)>> woken;
  {
    std::lock_guard lock(mutex);
    if (kept.load() >= 0) return;
    kept.store(answer ? 1 : 0);
    woken.swap(waiting);
  }
  for (auto& wake : woken) wake(answer);
}

Task<bool> Cell::ask(Runtime& runtime) {
  int kept = shared_->kept.load();
  if (kept >= 0) co_return kept == 1;
  auto initiate = [this, &runtime](auto handler) {
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    auto wake = [held](bool answer) {
      auto executor = asio::get_associated_executor(*held);
      asio::post(executor, [held, answer] { std::move(*held)(answer); });
    };
    std::shared_ptr<Shared> shared = shared_;
    bool start = false;
    {
      std::lock_guard lock(shared->mutex);
      if (int now = shared->kept.load(); now >= 0) return wake(now == 1);
      shared->waiting.push_back(wake);
      start = !shared->probing;
      shared->probing = true;
    }
    if (!start) return;
    // The probe on the blocking pool and the deadline on the workers: the first to finish
    // settles; a late probe's answer is dropped.
    auto timer = std::make_shared<asio::steady_timer>(runtime.workers(), limit_);
    timer->async_wait([shared, timer](const std::error_code&) { shared->settle(false); });
    asio::post(runtime.blocking_pool(), [shared, timer, probe = probe_] {
      bool answer = false;
      try {
        answer = probe();
      } catch (...) {
      }
      shared->settle(answer);
      asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    });
  };
  bool answer = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(initiate, asio::use_awaitable);
  co_return answer;
}

Cell& process_cell() {
  static Cell cell([] {
    // The system's own D-Bus limit is longer than ours; the deadline above decides.
    return pexa_platform::lid_present(std::nullopt, std::chrono::seconds(5)).value_or(false);
  });
  return cell;
}

Task<bool> has_lid(const Invoke& ctx) {
  Cell& cell = process_cell();
  bool answer = co_await cell.ask(ctx.app.runtime());
  co_return answer;
}

}  // namespace pexa_desktop::lid

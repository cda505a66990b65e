#include "desktop/update.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "desktop/events.hpp"
#include "platform/program_swap.hpp"
#include "session/transport.hpp"

namespace pexa_desktop::update {

using pexa_store::update::kManifestCap;
using pexa_store::update::outcome_of;

std::optional<Release> Updates::found() const {
  std::lock_guard lock(found_lock_);
  return found_;
}

void Updates::set_found(std::optional<Release> release) {
  std::lock_guard lock(found_lock_);
  found_ = std::move(release);
}

std::optional<std::string> Updates::fetched_for(std::string_view version) const {
  std::lock_guard lock(fetched_lock_);
  if (!fetched_ || fetched_->first != version) return std::nullopt;
  return fetched_->second;
}

void Updates::keep_fetched(std::optional<std::pair<std::string, std::string>> version_and_program) {
  std::lock_guard lock(fetched_lock_);
  fetched_ = std::move(version_and_program);
}

std::optional<std::filesystem::path> Updates::program() const {
  if (config_.program) return config_.program;
  return pexa_platform::running_program();
}

Task<CheckOutcome> check(const App& app) {
  auto updates = app.state().get<Updates>();
  auto transport = app.state().get<pexa_session::transport::Transport>();
  if (!updates) co_return CheckOutcome{CheckOutcome::Kind::CouldNotCheck, {}};
  updates->mark_asked();
  const std::string endpoint = updates->checking().endpoint;
  std::function<std::optional<pexa_session::transport::ServiceReply>()> ask =
      [transport, endpoint]() -> std::optional<pexa_session::transport::ServiceReply> {
    if (!transport) return std::nullopt;
    pexa_session::transport::ServiceRequest request(endpoint, {{"Accept", "application/json"}}, "", 1);
    request.reply_cap = kManifestCap;
    return pexa_session::transport::send_service_request(transport->api, request);
  };
  std::optional<pexa_session::transport::ServiceReply> reply = co_await app.runtime().blocking(std::move(ask));
  std::optional<Release> found;
  CheckOutcome outcome = reply ? outcome_of(reply->status, reply->body, kVersion, found)
                               : outcome_of(std::nullopt, {}, kVersion, found);
  updates->set_found(std::move(found));
  co_return outcome;
}

Task<void> launch_check(const App& app) {
  auto updates = app.state().get<Updates>();
  if (!updates || updates->checking().kind != UpdateChecking::Kind::Checks) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(updates->launch_wait());
  co_await timer.async_wait(asio::use_awaitable);
  // A menu check during the wait stands in for this one.
  if (updates->asked()) co_return;
  Task<CheckOutcome> checking = check(app);
  CheckOutcome outcome = co_await std::move(checking);
  if (outcome.kind == CheckOutcome::Kind::Available) (void)emit(app, UpdateChecked{outcome});
}

Task<void> menu_check(const App& app) {
  auto updates = app.state().get<Updates>();
  if (!updates || updates->checking().kind != UpdateChecking::Kind::Checks) co_return;
  Task<CheckOutcome> checking = check(app);
  CheckOutcome outcome = co_await std::move(checking);
  (void)emit(app, UpdateChecked{outcome});
}

}  // namespace pexa_desktop::update

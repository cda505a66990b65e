#include "upload/requests/engine_signing.hpp"

#include "upload/tasks/on_executor.hpp"

namespace pexa_upload::engine {

std::optional<Bearer> EngineSigning::bearer() {
  auto held = signing_->bearer();
  if (!held) return std::nullopt;
  return Bearer{held->first.text(), held->second};
}

std::optional<std::string> EngineSigning::phase() {
  auto account = signing_->signed_in_account();
  if (!account) return std::nullopt;
  return account->text();
}

asio::awaitable<void> EngineSigning::usable_session(std::int64_t wall_ms) {
  auto signing = signing_;
  auto renewing = pexa_upload::on_executor(blocking_, [signing, wall_ms] { (void)signing->renew_if_due(wall_ms); });
  co_await std::move(renewing);
}

}  // namespace pexa_upload::engine

#include "desktop/subjects/group_by.hpp"

#include "desktop/subjects/subjects.hpp"
#include "scan/names/group_by.hpp"

namespace pexa_desktop::group_by {

namespace fs = std::filesystem;

namespace {
// The signed-in account and the application-data folder, or none.
Task<std::optional<std::pair<std::string, fs::path>>> where(const Invoke& ctx) {
  const auto& folder = ctx.app.app_data();
  if (!folder) co_return std::nullopt;
  std::function<std::optional<std::string>()> ask = subjects::sources_of(ctx.app).account;
  std::optional<std::string> account = co_await ctx.app.runtime().blocking(std::move(ask));
  if (!account) co_return std::nullopt;
  co_return std::pair{*account, *folder};
}
}  // namespace

Task<std::optional<std::string>> group_by(const Invoke& ctx, dto::JobKey job) {
  auto place = co_await where(ctx);
  if (!place) co_return std::nullopt;
  co_return pexa_scan::names::group_by::stored(place->second, place->first, job.id);
}

Task<void> choose_group_by(const Invoke& ctx, dto::JobKey job, std::optional<std::string> field) {
  auto place = co_await where(ctx);
  if (place) (void)pexa_scan::names::group_by::write(place->second, place->first, job.id, field);
}

}  // namespace pexa_desktop::group_by

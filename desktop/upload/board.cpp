#include "desktop/upload/board.hpp"

#include "desktop/job_listing.hpp"
#include "desktop/rosters.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/set_aside.hpp"
#include "session/stored.hpp"

namespace pexa_desktop::upload::board {

using namespace pexa_upload::board;

std::shared_ptr<Board> board_state(const App& app) {
  if (auto board = app.state().get<Board>()) return board;
  // The rosters are looked up before the store's lock is taken: the lookup takes it too.
  auto rosters = roster::rosters_state(app);
  Board::HoldsNames holds;
  if (rosters)
    holds = [folder = rosters->folders().rosters](const std::string& login, engine::JobKey job) {
      auto account = pexa_session::account::AccountHandle::parse(login);
      return account && roster::holds_names(folder, *account, job);
    };
  return app.state().get_or_put<Board>([&holds] { return std::make_shared<Board>(std::move(holds)); });
}

std::shared_ptr<Logins> logins_state(const App& app) {
  return app.state().get_or_put<Logins>([] { return std::make_shared<Logins>(); });
}

std::shared_ptr<Elsewhere> elsewhere_state(const App& app) {
  return app.state().get_or_put<Elsewhere>([] { return std::make_shared<Elsewhere>(); });
}

std::optional<std::string> signed_in_login(const App& app) {
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!signing) return std::nullopt;
  auto account = roster::signed_in_account(*signing);
  if (!account) return std::nullopt;
  return account->text();
}

Task<Shown> uploads_shown(App& app, std::optional<std::string> login) {
  ShownParts parts;
  parts.uploads = uploads_state(app);
  parts.board = board_state(app);
  parts.presses = press_state(app);
  parts.blocking = app.runtime().blocking_pool().get_executor();
  parts.job_names = [&app] {
    std::map<engine::JobKey, std::string> names;
    if (auto listing = jobs::listing_state(app))
      for (const auto& job : listing->snapshot()) names.emplace(job.id, job.display_name());
    return names;
  };
  // Named: GCC 12 can destroy a temporary of a co_await expression twice.
  Task<Shown> reading = pexa_upload::board::uploads_shown(std::move(parts), std::move(login));
  co_return co_await std::move(reading);
}

bool unlisted_now_listed(const App& app) {
  auto listing = jobs::listing_state(app);
  if (!listing) return false;
  return board_state(app)->listed_now([&listing](engine::JobKey job) { return listing->job(job).has_value(); });
}

namespace {

// The label the accounts index keeps for the login folder, or none.
std::optional<std::string> label_in_index(const App& app, const std::string& login) {
  auto items = app.state().get<pexa_session::signin::SecretItems>();
  if (!items) return std::nullopt;
  auto index = pexa_session::signin::read_accounts_index(*items);
  if (!index) return std::nullopt;
  for (const auto& account : index->accounts)
    if (account.id.text() == login) return account.label;
  return std::nullopt;
}

}  // namespace

Task<UploadsShown> uploads(const Invoke& ctx) {
  App& app = ctx.app;
  auto engine_state = uploads_state(app);
  std::function<std::optional<std::string>()> who = [&app] { return signed_in_login(app); };
  const std::optional<std::string> login = (co_await app.runtime().attempt(std::move(who))).value_or(std::nullopt);
  Shown shown = co_await uploads_shown(app, login);

  auto elsewhere = elsewhere_state(app);
  auto logins = logins_state(app);
  std::function<std::optional<ElsewhereShown>()> other = [&app, engine_state, elsewhere, logins, login,
                                                           names = shown.job_names]() -> std::optional<ElsewhereShown> {
    auto reading = read_elsewhere_blocking(*engine_state, *elsewhere, login);
    if (!reading) return std::nullopt;
    auto label = logins->label(reading->login, [&app](const std::string& l) { return label_in_index(app, l); });
    return elsewhere_shown(*reading, std::move(label), names);
  };
  if (auto found = co_await app.runtime().attempt(std::move(other))) shown.shown.elsewhere = std::move(*found);
  co_return std::move(shown.shown);
}

}  // namespace pexa_desktop::upload::board

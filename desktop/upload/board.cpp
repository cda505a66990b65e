#include "desktop/upload/board.hpp"

#include <algorithm>

#include "desktop/job_listing.hpp"
#include "desktop/photos/reach.hpp"
#include "desktop/rosters.hpp"
#include "desktop/slot.hpp"
#include "desktop/upload/set_aside.hpp"
#include "session/stored.hpp"
#include "upload/board/engine_reading.hpp"
#include "upload/queue_file.hpp"

namespace pexa_desktop::upload::board {

namespace fs = std::filesystem;
using namespace pexa_upload::board;
using pexa_upload::engine::Uploads;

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
  auto engine_state = uploads_state(app);
  auto board = board_state(app);
  std::vector<engine::JobKey> queue;
  SharedReadings readings;
  std::map<engine::JobKey, Names> people;
  if (login) {
    const fs::path folder = engine_state->scans_folder() / *login;
    std::function<std::vector<engine::JobKey>()> read_queue = [folder] {
      std::vector<engine::JobKey> jobs;
      if (auto entries = pexa_upload::engine::read_queue_file(folder))
        for (const auto& entry : *entries) jobs.push_back(entry.job);
      return jobs;
    };
    {
      // Under the queue lock, as the press and the worker change the queue: a pressed job is read
      // either before its press line or once it stands in the queue. The press state is held
      // while the lock is: a reading cut off at shutdown lets go of its permit last.
      auto presses = press_state(app);
      auto locking = presses->queue_lock().acquire();
      pexa_upload::Permits queue_lock = co_await std::move(locking);
      queue = (co_await app.runtime().attempt(std::move(read_queue))).value_or(std::vector<engine::JobKey>{});
    }
    readings = board->rows_for(*login);
    people = board->names_for(*login);
    // A job the held rows show as going but the queue no longer holds has mostly just ended, its
    // last lines not yet re-read by the watcher: its ledger is read again here, so that the job is
    // not drawn as left off the queue in the meantime.
    std::vector<engine::JobKey> recheck;
    for (const auto& [job, reading] : readings) {
      const auto* row = std::get_if<ledger::LedgerRow>(reading.get());
      if (row && std::holds_alternative<ul::Running>(row->snapshot.arm) &&
          std::find(queue.begin(), queue.end(), job) == queue.end())
        recheck.push_back(job);
    }
    if (!recheck.empty()) {
      std::function<std::map<engine::JobKey, RowReading>()> reread = [engine_state, folder, recheck] {
        std::map<engine::JobKey, RowReading> fresh;
        for (engine::JobKey job : recheck)
          fresh[job] = ledger::read_for_rows(engine_state->registry(), folder / std::to_string(job));
        return fresh;
      };
      if (auto fresh = co_await app.runtime().attempt(std::move(reread)))
        for (auto& [job, reading] : *fresh) {
          if (std::holds_alternative<std::monostate>(reading)) readings.erase(job);
          else readings[job] = std::make_shared<const RowReading>(std::move(reading));
        }
    }
  }
  Shown out;
  if (auto listing = jobs::listing_state(app))
    for (const auto& job : listing->snapshot()) out.job_names.emplace(job.id, job.display_name());
  if (login) {
    std::set<engine::JobKey> unlisted;
    for (const auto& [job, row] : readings)
      if (!out.job_names.count(job)) unlisted.insert(job);
    board->note_unlisted(*login, std::move(unlisted));
  }
  const EngineReading reading = take_reading(engine_state->reading(), photos::now_ms());
  out.shown = read_rows(reading, queue, readings, out.job_names, people);
  co_return out;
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

#include "desktop/rosters.hpp"
#include "desktop/scan/watch.hpp"
#include "desktop/subjects/subjects.hpp"

#include "desktop/jobs_commands.hpp"
#include "desktop/upload/watcher.hpp"
#include "session/commands.hpp"

namespace pexa_desktop::roster {

CodeReader job_code_reader(const App& app, const std::filesystem::path& rosters, const AccountHandle& account, JobId job) {
  return pexa_jobs::roster::job_code_reader(rosters, account, job, [&app] { return read_roster_key(app); });
}

// ---- What the commands reach ----

std::shared_ptr<Rosters> rosters_state(const App& app) { return app.state().get<Rosters>(); }

pexa_store::keychain::Answer<pexa_core::crypto::SecretKey> read_roster_key(const App& app) {
  auto kc = app.state().get<pexa_store::keychain::Keychain>();
  if (!kc) return pexa_core::err(pexa_store::keychain::KeychainRefusal{pexa_store::keychain::KeychainRefusal::Unsupported{}});
  return pexa_store::keychain::roster_key(*kc);
}

void set_job_menu(const App& app, const std::optional<RowOffer>& offer) {
  auto menu = app.state().get<JobMenu>();
  if (menu && menu->set) menu->set(offer);
}

void mark_job_changed(const App& app, JobId job) { upload::touch_board_job(app, job); }

void forget_account_state(const App& app) {
  if (auto rosters = rosters_state(app)) rosters->forget();
  set_job_menu(app, std::nullopt);
  if (auto names = app.state().get<subjects::Subjects>()) names->close();
}

Task<Downloaded> download_roster(const Invoke& ctx, dto::JobKey key, Channel<DownloadStep> progress) {
  App& app = ctx.app;
  auto listing = jobs::listing_state(app);
  std::optional<Job> job = listing ? listing->job(key.id) : std::nullopt;
  if (!job) co_return Downloaded{RosterRefusal::WouldNotAcceptTheLogin};
  auto rosters = rosters_state(app);
  auto signing = app.state().get<SigningIn>();
  if (!rosters || !signing) co_return Downloaded{RosterRefusal::CouldNotBeKept};
  std::function<std::optional<pexa_core::crypto::SecretKey>()> open_key = [&app]() -> std::optional<pexa_core::crypto::SecretKey> {
    auto secret = read_roster_key(app);
    if (!secret) return std::nullopt;
    return std::move(secret).value();
  };
  std::optional<pexa_core::crypto::SecretKey> secret = co_await app.runtime().blocking(std::move(open_key));
  if (!secret) co_return Downloaded{RosterRefusal::CouldNotBeKept};
  const std::int64_t asked_at = pexa_session::signin::now_ms();
  // The login the kept names and codes belong to, for the re-tag they make owed.
  auto kept_for = std::make_shared<std::optional<AccountHandle>>();
  std::function<Downloaded()> work = [&app, rosters, signing, job = *job, progress, secret, asked_at, kept_for] {
    JournalsLeg leg = [&app, rosters, signing, secret](const AccountHandle& account, JobId id) {
      return pexa_jobs::roster::read_mailbox(app.state().get<pexa_session::signin::SecretItems>(), *rosters, *signing,
                                             secret->bytes(), account, id);
    };
    const pexa_jobs::roster::DownloadProgress told = [progress](DownloadStep step) { progress.send(step); };
    Downloaded d = download(*rosters, *signing, secret->bytes(), job, told, asked_at, leg);
    if (std::holds_alternative<Downloaded::Kept>(d.arm)) *kept_for = signed_in_account(*signing);
    return d;
  };
  Downloaded outcome = co_await app.runtime().blocking(std::move(work));
  // The job's photos were read against the names and codes held before: their readings are read
  // again now, or once the slot is free.
  if (*kept_for) {
    pexa_scan::OwedRetag owed{(*kept_for)->text(), key.id, code_prefix(), secret->bytes()};
    (void)co_await scan_cmd::retag_now(app, std::move(owed));
  }
  mark_job_changed(app, key.id);
  co_await refresh_job_menu(app);
  co_return outcome;
}

}  // namespace pexa_desktop::roster

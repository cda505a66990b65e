#include "desktop/rosters.hpp"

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

}  // namespace pexa_desktop::roster

namespace pexa_desktop::upload {

namespace fs = std::filesystem;
using pexa_upload::engine::Uploads;

std::shared_ptr<Uploads> uploads_state(const App& app) {
  // The rosters are looked up before the store's lock is taken: the lookup takes it too.
  auto rosters = roster::rosters_state(app);
  const fs::path scans_folder = rosters ? rosters->folders().scans : fs::path{};
  return app.state().get_or_put<Uploads>([&scans_folder] { return std::make_shared<Uploads>(scans_folder); });
}

void touch_board_job(const App& app, std::int64_t job) {
  auto signing = app.state().get<pexa_session::signin::SigningIn>();
  if (!signing) return;
  auto account = roster::signed_in_account(*signing);
  if (!account) return;
  auto uploads = uploads_state(app);
  uploads->registry().changed().mark(uploads->scans_folder() / account->text() / std::to_string(job));
}

}  // namespace pexa_desktop::upload

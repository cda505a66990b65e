#include "desktop/setup.hpp"
#include "desktop/folders.hpp"
#include "desktop/flags/flags.hpp"
#include "desktop/subjects/subjects.hpp"

#include <memory>

#include "desktop/events.hpp"
#include "desktop/icon.hpp"
#include "desktop/job_listing.hpp"
#include "desktop/menu.hpp"
#include "desktop/tips.hpp"
#include "desktop/rosters.hpp"
#include "desktop/retention.hpp"
#include "upload/queue/awake.hpp"
#include "upload/queue/hold.hpp"
#include "desktop/upload/runner.hpp"
#include "desktop/upload/set_aside.hpp"
#include "desktop/upload/watcher.hpp"
#include "desktop/upload/worker.hpp"
#include "photo/reader.hpp"
#include "scan/slot.hpp"
#include "desktop/scan/watch.hpp"
#include "platform/app_data.hpp"
#include "platform/kept_folder.hpp"
#include "session/signin.hpp"
#include "session/transport.hpp"
#include "store/caches/keychain.hpp"
#include "desktop/directory.hpp"
#include "desktop/diagnostics.hpp"
#include "desktop/update.hpp"

namespace pexa_desktop {

std::function<pexa_session::signin::SignInSettings(const std::filesystem::path&)> signin_settings_at(std::string base) {
  return [base = std::move(base)](const std::filesystem::path& folder) {
    pexa_session::signin::SignInSettings s = pexa_session::signin::platform_settings(folder);
    s.auth.endpoint = base + "/oauth/access_token";
    s.api_base = base + "/v4";
    s.pair_service = base + "/pexa/v1/client-pair";
    return s;
  };
}

std::optional<std::string> setup(App& app, Builder builder, const std::string& user_agent, const SetupSeams& seams) {
  (void)builder;
  auto find = seams.find_app_data ? seams.find_app_data : [] { return pexa_platform::app_data_dir(); };
  auto note = [&](std::string what) {
    if (seams.trace) seams.trace->push_back(std::move(what));
  };

  // The update state, settled by how this build was made, before anything starts that would
  // still be running (or writing) when a start-up it stops ends.
  auto updates = update::configure(seams.update_config ? *seams.update_config : update::build_config());
  if (!updates) return std::string(update::kNoEndpointText);

  // 1. The typed events.
  mount_events(app);
  note("typed-event registry");

  // 2. The Show Tips check mark, from the tips setting, once the menu bar has registered it.
  if (app.state().get<menu::ShowTipsItem>())
    if (auto tips_folder = find()) menu::set_show_tips(app, !tips::kept(*tips_folder).hidden);

  // 4. The network transport, registered with the rest further on.
  auto made = pexa_session::transport::Transport::make(user_agent);
  if (!made) return std::move(made).error();
  auto transport = std::make_shared<pexa_session::transport::Transport>(std::move(made).value());

  // 5. The application-data folder, where the sign-in state keeps "refresh.lock". No link planted
  // inside it leads a read or a write out of it.
  std::optional<std::filesystem::path> folder = find();
  if (!folder) return std::string(kUnknownPath);
  pexa_platform::keep_links_out_of(*folder);

  // 6. The data folders, for the state objects that keep files.
  folder = find();
  if (!folder) return std::string(kUnknownPath);

  // 7. The sign-in state, over this machine's keychain and the transport's clients; it only names
  // "refresh.lock", which nothing opens until a renewal, a sign-in or a sign-out locks it.
  const auto signin_settings =
      seams.signin_settings ? seams.signin_settings(*folder) : pexa_session::signin::platform_settings(*folder);
  const auto secret_items = seams.secret_items ? seams.secret_items()
                                               : pexa_session::signin::keychain_items(pexa_store::keychain::system_keychain());
  app.state().put(std::make_shared<pexa_session::signin::SigningIn>(signin_settings, transport->api, secret_items));
  note("sign-in state");
  app.state().put(secret_items);
  // The member directory, asked for at the maker's origin the client pair comes from.
  app.state().put(std::make_shared<directory::Directory>(
      secret_items,
      seams.directory_settings ? seams.directory_settings(signin_settings)
                               : pexa_session::directory::directory_settings_of(signin_settings.pair_service),
      transport->api));
  note("member directory");

  // 8. The keep-awake choice and thread, and the upload activity hold.
  folder = find();
  if (!folder) return std::string(kUnknownPath);
  bool keep_awake = pexa_upload::awake::read_setting(*folder);
  auto holder = pexa_upload::awake::spawn_keep_awake();
  pexa_upload::awake::Holder held = holder ? std::move(holder).value() : pexa_upload::awake::Holder::unheld();
  note(holder ? "keep-awake thread" : "unheld keep-awake");
  app.state().put(std::make_shared<pexa_upload::hold::Activity>(std::move(held), keep_awake));
  note("upload activity hold");

  // 12. The network transport.
  app.state().put(transport);
  note("network transport");

  // The held job list, over the data folders found above.
  app.state().put(std::make_shared<jobs::Listing>(data_folders(*folder).jobs, transport->api));
  note("job listing");
  auto keychain = std::make_shared<pexa_store::keychain::Keychain>(
      seams.keychain ? seams.keychain() : pexa_store::keychain::system_keychain());
  app.state().put(keychain);
  app.state().put(std::make_shared<roster::Rosters>(data_folders(*folder), transport->api));
  note("rosters");
  app.state().put(std::make_shared<subjects::Subjects>(data_folders(*folder)));
  app.state().put(std::make_shared<flag::Flags>(data_folders(*folder)));
  std::shared_ptr<pexa_photo::PhotoReader> photo_reader = std::make_shared<pexa_photo::DiskPhotoReader>();
  if (seams.photo_reader) photo_reader = seams.photo_reader(std::move(photo_reader));
  app.state().put(photo_reader);
  // The scans state: the one slot, the last scan fault and the owed re-tags, with the one reader.
  app.state().put(std::make_shared<pexa_scan::Scans>(data_folders(*folder).scans, photo_reader));
  app.runtime().spawn(scan_cmd::watch_slot(app));
  // The launch sweep, whose status the diagnostics readout shows.
  auto swept = std::make_shared<retention::StatusSlot>();
  app.state().put(swept);
  // The roster-key thread, whose one outcome the diagnostics readout waits for.
  auto minted = pexa_store::keychain::start_roster_key_thread(*keychain);
  if (!minted) return std::move(minted).error();
  app.state().put(std::make_shared<Minted>(Minted{std::move(minted).value()}));
  note("roster-key thread");
  // The launch sweep, then the uploads board for the signed-in login and its queue. The queue is
  // taken up after the sweep, not beside it: both wait for the one scan slot, and an upload taken
  // first would hold it for the whole upload while the sweep (and the readout waiting on it) waits.
  app.runtime().spawn([&app, folders = data_folders(*folder), swept]() -> Task<void> {
    try {
      Task<void> sweep = retention::sweep_task(app, folders, swept);
      co_await std::move(sweep);
    } catch (...) {
    }
    std::function<void()> tail = [&app] { upload::launch_uploads(app); };
    co_await app.runtime().blocking(std::move(tail));
  });
  app.state().put(std::move(updates).value());
  note("updates");
  app.runtime().spawn(update::launch_check(app));
  // The queue's runs, the resume watch, the upload watcher, and the signed-in login's queued uploads.
  upload::install_runner(app);
  upload::start_uploads(app);

  // 17. The chosen app icon, drawn on the windows open now.
  folder = find();
  if (!icon::apply_at_start(app.shell(), folder, pexa_platform::resource_dir())) return std::string(kUnknownPath);

  return std::nullopt;
}

}  // namespace pexa_desktop

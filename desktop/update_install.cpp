#include "desktop/update_install.hpp"

#include <chrono>
#include <mutex>

#include "desktop/events.hpp"
#include "desktop/slot.hpp"
#include "store/update/signature.hpp"
#include "upload/queue/hold.hpp"
#include "platform/program_swap.hpp"
#include "scan/slot.hpp"
#include "session/transport.hpp"

namespace pexa_desktop::update {

using pexa_store::update::read_public_key;
using pexa_store::update::verify;

namespace {

constexpr std::string_view kRefusalTags[] = {"nothing-to-install", "a-scan-is-running", "could-not-download",
                                             "could-not-install"};
constexpr auto kProgressGap = std::chrono::milliseconds(100);

std::mutex restart_lock;
std::optional<std::filesystem::path> restart_into;

Installed refused(InstallRefusal r) { return Installed{false, r}; }

// Sends "update-progress" for the first piece and then at most once per gap.
class Progress {
 public:
  explicit Progress(const App& app) : app_(app) {}
  void piece(std::size_t length, std::optional<std::uint64_t> total) {
    downloaded_ += length;
    const auto now = std::chrono::steady_clock::now();
    if (sent_ && now - last_ < kProgressGap) return;
    sent_ = true;
    last_ = now;
    (void)emit(app_, UpdateProgress{UpdateStep{UpdateStep::Kind::Downloading, downloaded_, total}});
  }

 private:
  const App& app_;
  std::uint64_t downloaded_ = 0;
  bool sent_ = false;
  std::chrono::steady_clock::time_point last_;
};

// The program the release names, whole and signed by this build's key, or none.
std::optional<std::string> download(const App& app, const Updates& updates, const Release& release) {
  const auto key = read_public_key(updates.config().pubkey);
  auto transport = app.state().get<pexa_session::transport::Transport>();
  if (!key || !transport) return std::nullopt;
  Progress progress(app);
  const pexa_session::transport::PieceReport report = [&progress](std::size_t n, std::optional<std::uint64_t> total) {
    progress.piece(n, total);
  };
  auto out = pexa_session::transport::download(transport->transfers, release.url,
                                               {{"Accept", "application/octet-stream"}}, report);
  if (out.failure || out.body_cut || out.status < 200 || out.status > 299) return std::nullopt;
  if (!verify(*key, out.raw_body, release.signature)) return std::nullopt;
  return std::move(out.raw_body);
}

// The install mark and the one slot, taken in that order; both given back (the slot first) when
// the value is dropped.
struct InstallHold {
  InstallHold(std::shared_ptr<pexa_upload::hold::Activity> a, std::shared_ptr<pexa_scan::Scans> s, pexa_scan::Scans::Hold h)
      : activity(std::move(a)), scans(std::move(s)), slot(std::move(h)) {}
  InstallHold(InstallHold&&) noexcept = default;
  InstallHold& operator=(InstallHold&&) = delete;
  ~InstallHold() {
    if (slot) slot->release();
    if (activity) activity->end_install();
  }

  std::shared_ptr<pexa_upload::hold::Activity> activity;
  std::shared_ptr<pexa_scan::Scans> scans;  // outlives the slot's hold, which points into it
  std::optional<pexa_scan::Scans::Hold> slot;
};

// Both, or neither when either is refused.
std::optional<InstallHold> hold_for_install(const std::shared_ptr<pexa_upload::hold::Activity>& activity,
                                            const std::shared_ptr<pexa_scan::Scans>& scans) {
  if (activity->begin_install() == pexa_upload::hold::Begin::Refused) return std::nullopt;
  auto slot = scans->hold(std::nullopt, pexa_scan::Purpose::Install);
  if (!slot) {
    activity->end_install();
    return std::nullopt;
  }
  return std::optional<InstallHold>(std::in_place, activity, scans, std::move(slot).value());
}

}  // namespace

TypeRef Installed::describe(TypeCollection& types) {
  TypeRef refusal = describe_named(types, kModule, "InstallRefusal", "Why an install did not happen.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "refusal";
    t.variants.emplace_back("nothing-to-install", "No newer build is held.");
    t.variants.emplace_back("a-scan-is-running", "The slot is held or photos are uploading.");
    t.variants.emplace_back("could-not-download", "The build did not arrive whole and signed; nothing changed.");
    t.variants.emplace_back("could-not-install", "The build arrived and could not be put in place.");
  });
  return describe_named(types, kModule, "Installed", "What pressing Install came to.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "outcome";
    t.content = "detail";
    t.variants.emplace_back("restarting", "The new build is in place and the application is reopening as it.");
    VariantDesc refused("refused", "Nothing was installed.");
    refused.content = std::make_unique<TypeRef>(refusal);
    t.variants.push_back(std::move(refused));
  });
}

json::Ordered Installed::write(const Installed& i) {
  json::Ordered j = json::Ordered::object();
  if (i.restarting) {
    j["outcome"] = "restarting";
    return j;
  }
  j["outcome"] = "refused";
  json::Ordered detail = json::Ordered::object();
  detail["refusal"] = kRefusalTags[static_cast<std::size_t>(i.refusal)];
  j["detail"] = std::move(detail);
  return j;
}

std::optional<std::filesystem::path> restart_program() {
  std::lock_guard lock(restart_lock);
  return restart_into;
}

Task<Installed> install_update(const Invoke& ctx) {
  const App& app = ctx.app;
  auto updates = app.state().get<Updates>();
  std::optional<Release> found = updates ? updates->found() : std::nullopt;
  if (!found) co_return refused(InstallRefusal::NothingToInstall);

  std::optional<std::string> program = updates->fetched_for(found->version);
  if (!program) {
    std::function<std::optional<std::string>()> fetch = [&app, updates, release = *found] {
      return download(app, *updates, release);
    };
    program = co_await app.runtime().blocking(std::move(fetch));
    if (!program) co_return refused(InstallRefusal::CouldNotDownload);
  }

  auto scans = folders::scans_state(app);
  auto activity = app.state().get<pexa_upload::hold::Activity>();
  if (scans && activity) (void)co_await scans->wait_for_slot(folders::slot_clock(app));
  std::optional<InstallHold> hold = scans && activity ? hold_for_install(activity, scans) : std::nullopt;
  if (!hold) {
    updates->keep_fetched(std::pair{found->version, std::move(*program)});
    co_return refused(InstallRefusal::AScanIsRunning);
  }

  updates->keep_fetched(std::nullopt);
  (void)emit(app, UpdateProgress{UpdateStep{UpdateStep::Kind::Installing, 0, std::nullopt}});
  const std::optional<std::filesystem::path> target = updates->program();
  std::function<bool()> swap = [target, version = found->version, content = std::move(*program)] {
    return target && !pexa_platform::swap_program(*target, content, version);
  };
  const bool swapped = co_await app.runtime().blocking(std::move(swap));
  // A failed swap gives the slot and the mark back as `hold` goes; a finished one keeps both
  // while the process winds down.
  if (!swapped) co_return refused(InstallRefusal::CouldNotInstall);
  updates->hold_until_exit(std::make_shared<InstallHold>(std::move(*hold)));
  updates->set_found(std::nullopt);
  {
    std::lock_guard lock(restart_lock);
    restart_into = target;
  }
  // The event loop ends with the restart code; the program then starts the new build in its place.
  app.shell().post([&app] { app.shell().quit(kRestartCode); });
  co_return Installed{true, InstallRefusal::NothingToInstall};
}

}  // namespace pexa_desktop::update

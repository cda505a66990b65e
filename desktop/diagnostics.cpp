#include "desktop/diagnostics.hpp"

#include <exception>
#include <utility>

#include "desktop/directory.hpp"
#include "embed/ledger.hpp"
#include "desktop/slot.hpp"
#include "desktop/keychain.hpp"
#include "desktop/rosters.hpp"
#include "session/device.hpp"

namespace pexa_desktop {

namespace fs = std::filesystem;
namespace kc = pexa_store::keychain;

namespace {

constexpr std::string_view kModule = "pexa_desktop_lib";

VariantDesc adjacent_arm(std::string tag, std::string doc, std::optional<TypeRef> content = std::nullopt) {
  VariantDesc v(std::move(tag), std::move(doc));
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

json::Ordered state_of(std::string_view state) {
  json::Ordered j = json::Ordered::object();
  j["state"] = std::string(state);
  return j;
}

}  // namespace

}  // namespace pexa_desktop

namespace pexa_core::wire {

namespace kc = pexa_store::keychain;
using ::pexa_desktop::adjacent_arm;
using ::pexa_desktop::kModule;

TypeRef Wire<kc::RosterKeyStatus>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "RosterKeyStatus",
                        "How this launch's roster-key mint ended, for the Diagnostics surface.", [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "state";
                          t.content = "message";
                          t.variants.push_back(adjacent_arm("created", "No key was filed; this launch drew one and filed it."));
                          t.variants.push_back(adjacent_arm("preexisting", "A key was already filed and was left untouched."));
                          t.variants.push_back(adjacent_arm("refused", "The keychain refused, in one of the ways it can.",
                                                            Wire<kc::KeychainRefusal>::describe(types)));
                        });
}

TypeRef Wire<pexa_scan::ScanCountsDto>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::scan", "ScanCountsDto",
                        "What the last walk of a job's folder passed over.", [&](NamedType& t) {
                          t.fields = {field<std::int64_t>(types, "job", "The job."),
                                      field<std::uint32_t>(types, "photos", "Photos read."),
                                      field<std::uint32_t>(types, "unreadable", "Photos that would not read."),
                                      field<std::uint32_t>(types, "skippedBackups", "_original backups passed over."),
                                      field<std::uint32_t>(types, "skippedOther", "Other files passed over."),
                                      field<std::uint32_t>(types, "unreadableDirs", "Folders that could not be listed."),
                                      field<std::uint32_t>(types, "tilesFromFullDecode", "Tiles read from the whole file."),
                                      field<std::optional<std::int64_t>>(
                                          types, "reviewMs", "How long the photos were looked over before the first commit.")};
                        });
}

json::Ordered Wire<pexa_scan::ScanCountsDto>::write(const pexa_scan::ScanCountsDto& c) {
  json::Ordered j = json::Ordered::object();
  j["job"] = c.job;
  j["photos"] = c.photos;
  j["unreadable"] = c.unreadable;
  j["skippedBackups"] = c.skipped_backups;
  j["skippedOther"] = c.skipped_other;
  j["unreadableDirs"] = c.unreadable_dirs;
  j["tilesFromFullDecode"] = c.tiles_from_full_decode;
  j["reviewMs"] = c.review_ms ? json::Ordered(*c.review_ms) : json::Ordered(nullptr);
  return j;
}

}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace diagnostics {

TypeRef DeviceKeyStatus::describe(TypeCollection& types) {
  return describe_named(types, kModule, "DeviceKeyStatus", "This machine's device key, or why this readout has none to show.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "state";
                          t.content = "message";
                          t.variants.push_back(adjacent_arm("filed", "The public half of the device key, as it is told to a service.",
                                                            TypeRef::of(TypeRef::Kind::String)));
                          t.variants.push_back(adjacent_arm("not-yet", "Nothing is filed, because nothing has needed one yet."));
                          t.variants.push_back(adjacent_arm("refused", "The keychain refused, in one of the ways it can.",
                                                            Wire<kc::KeychainRefusal>::describe(types)));
                        });
}

json::Ordered DeviceKeyStatus::write(const DeviceKeyStatus& s) {
  if (const auto* filed = std::get_if<Filed>(&s.arm)) {
    json::Ordered j = state_of("filed");
    j["message"] = filed->key_text;
    return j;
  }
  if (std::holds_alternative<NotYet>(s.arm)) return state_of("not-yet");
  json::Ordered j = state_of("refused");
  j["message"] = Wire<kc::KeychainRefusal>::write(std::get<Refused>(s.arm).refusal);
  return j;
}

TypeRef Diagnostics::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Diagnostics", "What this build is, and what it talks to.", [&](NamedType& t) {
    t.fields = {
        field<std::string>(types, "appVersion", "This build's own version, the one the updater compares a manifest against."),
        field<std::string>(types, "coreVersion", "The version of the linked matching core."),
        field<update::UpdateChecking>(types, "updates", "Whether this build checks for a newer one, where, and if not why not."),
        field<std::string>(types, "apiUrl", "The backend service this build talks to and leaves its journals with."),
        field<kc::RosterKeyStatus>(types, "rosterKey", "How this launch's roster-key mint ended."),
        field<std::optional<retention::PassStatus>>(types, "retention",
                                                    "What this launch's retention pass did; null while it is still running."),
        field<DeviceKeyStatus>(types, "deviceKey", "The public half of the key this machine signs as, or why it has none."),
        field<std::optional<pexa_session::directory::DirectoryReading>>(
            types, "colleagues", "What this machine can put a name to on other cameras; null where it holds no directory."),
        FieldDesc{"scans", "Every job of the signed-in login pointed at a folder, with what its last walk passed over.",
                  TypeRef::list(Wire<pexa_scan::ScanCountsDto>::describe(types))},
        field<std::optional<std::string>>(types, "lastScanFault",
                                          "The last thing the scan pass was unable to keep, in the system's own words."),
    };
  });
}

json::Ordered Diagnostics::write(const Diagnostics& d) {
  json::Ordered j = json::Ordered::object();
  j["appVersion"] = d.app_version;
  j["coreVersion"] = d.core_version;
  j["updates"] = update::UpdateChecking::write(d.updates);
  j["apiUrl"] = d.api_url;
  j["rosterKey"] = d.roster_key.wire();
  j["retention"] = d.retention ? Wire<retention::PassStatus>::write(*d.retention) : json::Ordered(nullptr);
  j["deviceKey"] = DeviceKeyStatus::write(d.device_key);
  j["colleagues"] = d.colleagues ? Wire<pexa_session::directory::DirectoryReading>::write(*d.colleagues)
                                 : json::Ordered(nullptr);
  json::Ordered scans = json::Ordered::array();
  for (const auto& s : d.scans) scans.push_back(Wire<pexa_scan::ScanCountsDto>::write(s));
  j["scans"] = std::move(scans);
  j["lastScanFault"] = d.last_scan_fault ? json::Ordered(*d.last_scan_fault) : json::Ordered(nullptr);
  return j;
}

TypeRef DiagnosticsFault::describe(TypeCollection& types) {
  return describe_named(types, kModule, "DiagnosticsFault", "Why this readout could not be assembled at all.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Tagged;
    t.tag = "fault";
    t.variants.emplace_back("mint-never-answered", "The thread the mint runs on ended without reporting.");
  });
}

json::Ordered DiagnosticsFault::write(const DiagnosticsFault&) {
  json::Ordered j = json::Ordered::object();
  j["fault"] = "mint-never-answered";
  return j;
}

namespace {

struct ScanCountsSource {
  ScanCounts counts;
};

// What the blocking half gathers: the scan counts, the device key and the stored directory.
struct Gathered {
  std::vector<scan::ScanCountsDto> scans;
  DeviceKeyStatus device_key;
  std::optional<pexa_session::directory::DirectoryReading> colleagues;
};

}  // namespace

// Each scanned job of the login, with the review time its commit ledger records.
static std::vector<scan::ScanCountsDto> counts_of(const std::filesystem::path& login_scans) {
  return pexa_scan::counts_blocking(login_scans,
                                    [](const std::filesystem::path& dir) { return pexa_embed::ledger::Ledger(dir).first_review_ms(); });
}

void set_scan_counts(App& app, ScanCounts counts) {
  app.state().put(std::make_shared<ScanCountsSource>(ScanCountsSource{std::move(counts)}));
}

Task<pexa_core::Result<Diagnostics, DiagnosticsFault>> readout(App& app, kc::RosterKeyReceiver minted) {
  // 1. The retention status as it stands before the wait.
  std::optional<retention::PassStatus> swept;
  if (auto slot = app.state().get<retention::StatusSlot>()) swept = slot->read().first;

  // 2. The mint's outcome; a thread that ended without one is the one fault.
  std::function<std::optional<kc::RosterKeyStatus>()> wait = [minted] { return minted.wait(); };
  std::optional<kc::RosterKeyStatus> roster_key = co_await app.runtime().blocking(std::move(wait));
  if (!roster_key) co_return pexa_core::err(DiagnosticsFault{});

  // 3.–6. The scans state, who is signed in, their scan counts, the last fault.
  auto scans = folders::scans_state(app);
  auto rosters = roster::rosters_state(app);
  auto signing = app.state().get<roster::SigningIn>();
  auto source = app.state().get<ScanCountsSource>();
  auto items = app.state().get<pexa_session::signin::SecretItems>();
  auto directory = app.state().get<directory::Directory>();
  std::function<Gathered()> gather = [rosters, signing, source, items, directory] {
    Gathered g;
    if (rosters && signing) {
      if (auto account = roster::signed_in_account(*signing)) {
        try {
          const auto login_scans = roster::account_folder(rosters->folders().scans, *account);
          g.scans = source && source->counts ? source->counts(login_scans) : counts_of(login_scans);
        } catch (const std::exception&) {
          g.scans.clear();
        }
      }
    }
    // 11. The device key.
    if (!items) {
      g.device_key.arm = DeviceKeyStatus::NotYet{};
    } else if (auto id = pexa_session::device::device_identity(*items); !id) {
      g.device_key.arm = DeviceKeyStatus::Refused{id.error()};
    } else if (!id->has_value()) {
      g.device_key.arm = DeviceKeyStatus::NotYet{};
    } else {
      g.device_key.arm = DeviceKeyStatus::Filed{pexa_session::device::key_text(**id)};
    }
    // 12. What the stored member directory can name.
    if (directory)
      if (auto held = directory->stored()) g.colleagues = pexa_session::directory::reading_of(*held);
    return g;
  };
  Gathered gathered = co_await app.runtime().blocking(std::move(gather));

  Diagnostics d;
  d.app_version = std::string(kVersion);
  d.core_version = std::string(kCoreVersion);
  auto updates = app.state().get<update::Updates>();
  d.updates = updates ? updates->checking() : update::UpdateChecking{};
  d.api_url = std::string(kApiUrl);
  d.roster_key = std::move(*roster_key);
  d.retention = std::move(swept);
  d.device_key = std::move(gathered.device_key);
  d.colleagues = gathered.colleagues;
  d.scans = std::move(gathered.scans);
  d.last_scan_fault = scans ? scans->fault() : std::nullopt;
  co_return d;
}

Task<pexa_core::Result<Diagnostics, DiagnosticsFault>> diagnostics(const Invoke& ctx) {
  App& app = ctx.app;
  auto minted = app.state().get<Minted>();
  if (!minted) co_return pexa_core::err(DiagnosticsFault{});
  kc::RosterKeyReceiver receiver = minted->receiver;
  Task<pexa_core::Result<Diagnostics, DiagnosticsFault>> gathering = readout(app, receiver);
  auto answer = co_await std::move(gathering);
  co_return answer;
}

}  // namespace diagnostics
}  // namespace pexa_desktop

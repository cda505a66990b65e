#include "desktop/retention.hpp"

#include <limits>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "desktop/finish.hpp"
#include "desktop/slot.hpp"
#include "desktop/keychain.hpp"
#include "jobs/roster_peers.hpp"
#include "desktop/rosters.hpp"
#include "platform/clock.hpp"
#include "session/device.hpp"

namespace pexa_desktop::retention {

namespace fs = std::filesystem;

Pass walk_jobs(const DataFolders& folders, const std::optional<fs::path>& own_journals, const pexa_store::RosterKey& key,
               std::int64_t now_ms) {
  return pexa_jobs::retention::walk_jobs(folders, own_journals, key, now_ms, sweep_seams());
}

TypeRef PassWire::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Pass", "What one launch sweep over this machine did.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = {field<std::uint32_t>(types, "erased", "Jobs whose names came off this machine."),
                field<std::uint32_t>(types, "held", "Jobs meant to lose their names that could not."),
                field<bool>(types, "couldNotBeRead", "A roster folder would not list; nothing else means anything."),
                field<std::uint32_t>(types, "peersRemoved", "Jobs whose colleagues' records or retired journal went."),
                field<std::uint32_t>(types, "peersHeld", "Jobs whose colleagues' records are still here unnamed."),
                field<bool>(types, "peersCouldNotBeRead", "A folder the peer walk read would not list."),
                field<std::uint32_t>(types, "scansRemoved", "Scan directories cleared of what can be made again."),
                field<std::uint32_t>(types, "scansHeld", "Scan directories still holding what a close clears."),
                field<bool>(types, "scansCouldNotBeRead", "A folder the scan walk read would not list.")};
  });
}

json::Ordered PassWire::write(const Pass& p) {
  json::Ordered j = json::Ordered::object();
  j["erased"] = p.erased;
  j["held"] = p.held;
  j["couldNotBeRead"] = p.could_not_be_read;
  j["peersRemoved"] = p.peers_removed;
  j["peersHeld"] = p.peers_held;
  j["peersCouldNotBeRead"] = p.peers_could_not_be_read;
  j["scansRemoved"] = p.scans_removed;
  j["scansHeld"] = p.scans_held;
  j["scansCouldNotBeRead"] = p.scans_could_not_be_read;
  return j;
}

TypeRef PassStatusWire::describe(TypeCollection& types) {
  return describe_named(types, kModule, "PassStatus", "What this launch's sweep came to, or why there was none.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "state";
    t.content = "detail";
    VariantDesc ran("ran", "The pass ran.");
    ran.content = std::make_unique<TypeRef>(PassWire::describe(types));
    VariantDesc no_key("no-key", "The key names are kept under would not come, so no pass ran.");
    no_key.content = std::make_unique<TypeRef>(Wire<pexa_store::keychain::KeychainRefusal>::describe(types));
    t.variants.push_back(std::move(ran));
    t.variants.push_back(std::move(no_key));
  });
}

json::Ordered PassStatusWire::write(const PassStatus& s) {
  json::Ordered j = json::Ordered::object();
  if (const auto* pass = std::get_if<Pass>(&s.arm)) {
    j["state"] = "ran";
    j["detail"] = PassWire::write(*pass);
  } else {
    j["state"] = "no-key";
    j["detail"] = Wire<pexa_store::keychain::KeychainRefusal>::write(std::get<pexa_store::keychain::KeychainRefusal>(s.arm));
  }
  return j;
}

Task<void> sweep_task(App& app, DataFolders folders, std::shared_ptr<StatusSlot> slot) {
  auto scans = folders::scans_state(app);
  const std::int64_t now = pexa_platform::wall_clock_ms().value_or(std::numeric_limits<std::int64_t>::min());
  auto items = app.state().get<pexa_session::signin::SecretItems>();

  struct Start {
    std::optional<pexa_core::crypto::SecretKey> key;
    std::optional<pexa_store::keychain::KeychainRefusal> refusal;
    std::optional<fs::path> own;
  };
  std::function<Start()> open = [&app, items, journals = folders.journals] {
    Start s;
    auto key = roster::read_roster_key(app);
    if (!key) {
      s.refusal = key.error();
      return s;
    }
    s.key.emplace(std::move(key).value());
    if (items) {
      if (auto id = pexa_session::device::device_identity(*items); id && id->has_value())
        s.own = pexa_jobs::roster::path_for_id(journals, **id);
    }
    return s;
  };
  Start start = co_await app.runtime().blocking(std::move(open));
  if (!start.key) {
    slot->write(PassStatus{*start.refusal});
    co_return;
  }

  auto hold = scans->hold(std::nullopt, pexa_scan::Purpose::Sweep);
  while (!hold) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(500));
    co_await timer.async_wait(asio::use_awaitable);
    hold = scans->hold(std::nullopt, pexa_scan::Purpose::Sweep);
  }
  std::function<Pass()> work = [folders, own = start.own, key = std::move(*start.key), now] {
    return walk_jobs(folders, own, key.bytes(), now);
  };
  start.key.reset();
  Pass pass = co_await app.runtime().blocking(std::move(work));
  hold.value().release();
  slot->write(PassStatus{pass});
}

}  // namespace pexa_desktop::retention

#pragma once
// One mailbox pass for a job's download: reads the job's studio from its sealed roster, opens
// the job's peer store, reads the relay mailbox page by page into it and answers what it came to.
// The report, its refusal and its stranded peers cross to the page as `PullReport`,
// `PullRefusal` and `StrandedPeer`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "desktop/roster_peers.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "session/device.hpp"
#include "session/pull.hpp"
#include "session/relay.hpp"
#include "session/transport.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_desktop {

template <>
struct Wire<pexa_session::pull::PullRefusal> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(pexa_session::pull::PullRefusal r);
};
template <>
struct Wire<pexa_session::pull::StrandedPeer> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::pull::StrandedPeer& p);
};
template <>
struct Wire<pexa_session::pull::PullReport> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::pull::PullReport& r);
};

namespace pull {

// What a pass comes to.
struct PassOutcome {
  struct Read {
    pexa_session::pull::PullReport report;
  };
  struct NotOpened {
    roster::MailboxNotOpened why;
  };
  // Why the relay was not asked: "the-roster-would-not-open", "the-roster-is-no-longer-there",
  // "the-roster-could-not-be-trusted", "the-roster-names-no-studio" or "the-app-is-too-old".
  struct NotAsked {
    std::string detail;
  };
  std::variant<Read, NotOpened, NotAsked> arm;
};

struct PassInputs {
  // The signed-in account's roster folder ("Rosters"/<account>) and its id.
  std::filesystem::path account_rosters;
  std::string account;
  std::int64_t job = 0;
  pexa_core::crypto::SecretKey roster_key;
  // The "Journals" folder; this machine's tree is the device key text below it.
  std::filesystem::path journals;
  pexa_session::device::SigningIdentity identity;
  pexa_session::relay::RelaySettings relay;
};

// The not-asked detail of a roster cache that would not open.
std::string not_asked_detail(const pexa_store::RosterCacheFault& fault);

// Blocking: the whole pass, sending through `send`.
PassOutcome run_pass_blocking(
    const PassInputs& in,
    const std::function<std::optional<pexa_session::transport::ServiceReply>(const pexa_session::transport::ServiceRequest&)>& send);

// The pass on the blocking pool, over the transport's service client.
Task<PassOutcome> run_pass(Runtime& runtime, PassInputs in, pexa_session::transport::Client client);

}  // namespace pull
}  // namespace pexa_desktop

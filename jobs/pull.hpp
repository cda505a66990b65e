#pragma once
// One mailbox pass for a job's download: reads the job's studio from its sealed roster, opens
// the job's peer store under this machine's journal root, reads the relay mailbox page by page
// into it and answers what it came to.
// The report, its refusal and its stranded peers cross to the page as `PullReport`,
// `PullRefusal` and `StrandedPeer`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "jobs/roster_peers.hpp"
#include "jobs/wire.hpp"
#include "session/device.hpp"
#include "session/pull.hpp"
#include "session/relay.hpp"
#include "session/transport.hpp"
#include "store/caches/roster_cache.hpp"

namespace pexa_core::wire {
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
}  // namespace pexa_core::wire

namespace pexa_jobs {

namespace pull {

struct PassInputs {
  // The signed-in account's roster folder ("Rosters"/<account>) and its id.
  std::filesystem::path account_rosters;
  std::string account;
  std::int64_t job = 0;
  pexa_core::crypto::SecretKey roster_key;
  // The "Journals" folder; this machine's journal root lies below it (`roster::path_for_id`).
  std::filesystem::path journals;
  pexa_session::device::SigningIdentity identity;
  pexa_session::relay::RelaySettings relay;
};

// Why a roster cache that would not open leaves the mailbox unasked.
roster::NotAsked not_asked_detail(const pexa_store::RosterCacheFault& fault);

// Blocking: the whole pass, sending through `send`. Its outcome is the journal half of a download:
// a report, a store that would not open (the store's words are not kept), or why nothing was asked.
roster::Journals run_pass_blocking(
    const PassInputs& in,
    const std::function<std::optional<pexa_session::transport::ServiceReply>(const pexa_session::transport::ServiceRequest&)>& send);

}  // namespace pull
}  // namespace pexa_jobs

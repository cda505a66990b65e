#pragma once
// The Diagnostics sheet's "Reading other cameras": the peer files counted off this machine's
// journal tree on every call, and the passes since launch folded (jobs/peer_files.hpp), in the
// page's shape.
#include <optional>

#include "desktop/command.hpp"
#include "desktop/rosters.hpp"
#include "desktop/wire.hpp"
#include "jobs/peer_files.hpp"

namespace pexa_desktop::roster {

using pexa_jobs::roster::count_holdings;
using pexa_jobs::roster::fold_last_pass;
using pexa_jobs::roster::fold_unopenable;
using pexa_jobs::roster::PassesFold;
using pexa_jobs::roster::PeerCounts;
using pexa_jobs::roster::PeerHoldings;
using pexa_jobs::roster::StrandedInJob;
using pexa_jobs::roster::Unopenable;

struct PeersReadout {
  PeerHoldings held;
  std::optional<PassesFold> last_pass;
  Unopenable unopenable;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PeersReadout& r);
};

Task<PeersReadout> peer_files(const Invoke& ctx);

}  // namespace pexa_desktop::roster

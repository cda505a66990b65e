#pragma once
// Read-only views over one job's peer store, from what is on disk alone, and its removal: the
// counts behind the machine's holdings readout, and taking the whole store down under its lock.
// The listing of the vouched peer journals is `list_peer_journals` (store/peer_journals.hpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/arms.hpp"
#include "platform/file.hpp"
#include "store/peers/peer_journals.hpp"
#include "store/peers/peer_sidecar.hpp"

namespace pexa_store {

struct PeersStatus {
  // Sidecars that read.
  std::uint64_t peers = 0;
  // Of those, peers set aside: frozen, or with a re-read whose divergence point is recorded.
  std::uint64_t frozen = 0;
  // Sidecars that exist and will not read, plus readable ones whose vouched file will not open.
  std::uint64_t unreadable = 0;
  friend bool operator==(const PeersStatus&, const PeersStatus&) = default;
};

// Counts one job's peer store; zeros when there is no "peers" folder, the fault when it exists
// and cannot be listed.
JournalResult<PeersStatus> peers_status(const std::filesystem::path& journal_dir);

// Whether a sidecar sets its peer aside (a freeze, or a diverged re-read).
bool peer_set_aside(const PeerSidecarFile& sidecar);

struct PeersRemoval : pexa_core::arms::Access<PeersRemoval> {
  struct Removed {
    friend bool operator==(const Removed&, const Removed&) = default;
  };
  // Neither the "peers" folder nor its lock file existed.
  struct NothingToRemove {
    friend bool operator==(const NothingToRemove&, const NothingToRemove&) = default;
  };
  // Another holder (a pull pass) has the store's lock; nothing was removed.
  struct Busy {
    friend bool operator==(const Busy&, const Busy&) = default;
  };
  struct NotRemoved {
    std::string text;
    friend bool operator==(const NotRemoved&, const NotRemoved&) = default;
  };
  using Arm = std::variant<Removed, NothingToRemove, Busy, NotRemoved>;
  Arm arm;

  PeersRemoval() = default;
  template <pexa_core::arms::ArmValue<PeersRemoval, Arm> A>
  PeersRemoval(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const PeersRemoval&, const PeersRemoval&) = default;
};

// Removes the job's "peers" folder and its lock file under the store's lock (never waiting),
// then the job's journal directory when that is left empty. Never fails: every failure is
// `NotRemoved` or `Busy`. No folder is flushed here: the folders whose names changed are added to
// `flushes` when given, for the caller to flush once its removals are done.
PeersRemoval remove_peers_store(const std::filesystem::path& journal_dir,
                                pexa_platform::PendingFlushes* flushes = nullptr);

}  // namespace pexa_store

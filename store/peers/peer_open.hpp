#pragma once
// Opening a job's peer store at the start of a pull pass, while the pass holds the store's lock:
// whether any peer file is not where its sidecar says it ends (the pull then reads the mailbox
// again from its start), and bringing every peer back to a state the pull can append to.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/crypto.hpp"
#include "store/peers/peer_sidecar.hpp"

namespace pexa_store {

struct OpenedPeer {
  // The sidecar after reconciling.
  PeerSidecarFile sidecar;
  // The peer's file or its re-read's file had to be brought into step with its records, or the
  // peer was started over because its sidecar would not read.
  bool reconciled = false;
  // The SHA-256 of the peer file's anchor line (its first record line after the header that is
  // not a copy of the header, within the first batch), when there is one.
  std::optional<pexa_core::crypto::Sha256> anchor;
  // The journal record position the file the pull appends to reaches (its re-read's file while a
  // re-read has begun filing): that file begins with the journal's first record, so this is the
  // number of record lines its vouched batches carry, each batch counted without its header
  // copies. 0 when nothing is vouched or the file will not read.
  std::uint64_t through = 0;
  friend bool operator==(const OpenedPeer&, const OpenedPeer&) = default;
};

struct OpenedPeers {
  // In sidecar-name order.
  std::vector<OpenedPeer> peers;
  // Peers set aside whose device could not be told from their file.
  std::uint64_t unrecovered = 0;
};

// Yes when a sidecar will not read or a peer file (or a re-read's file) is not exactly as long as
// its records vouch; no without a "peers" folder.
JournalResult<bool> peers_out_of_step(const std::filesystem::path& journal_dir);

// Reconciles every peer's files with its sidecar (rewriting sidecars that lost records) and sets
// aside peers whose sidecar will not read, starting them afresh when their file names the device.
JournalResult<OpenedPeers> read_peer_files(const std::filesystem::path& journal_dir);

}  // namespace pexa_store

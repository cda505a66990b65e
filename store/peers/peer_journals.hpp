#pragma once
// What the journal readers and the flag append need of the peer store: the colleagues' journals
// of a job, as the store vouches for them. The peer store implements `list_peer_journals`; the
// readers take the listing as a `PeerJournalSource` so that they can be driven by any source.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/journal/journal_fault.hpp"

namespace pexa_store {

// One peer's journal as its sidecar vouches for it.
struct PeerJournal {
  // The peer's device id, from the sidecar.
  std::string device_id;
  // The first `vouched` bytes of the peer's file; never bytes no sidecar vouched for.
  std::string text;
  // How many bytes of the file the sidecar's batch records vouch for.
  std::uint64_t vouched = 0;
  // The sidecar's generation.
  std::uint64_t generation = 0;
  // The peer is set aside (a freeze, or a successor whose divergence point is recorded).
  bool frozen = false;
  // The vouched file exists but could not be read (`text` is then empty).
  bool would_not_open = false;
  // The file holds fewer bytes than the sidecar's last batch record vouches for.
  bool cut_short = false;
  friend bool operator==(const PeerJournal&, const PeerJournal&) = default;
};

using PeerJournalList = JournalResult<std::vector<PeerJournal>>;

// The peer journals of the job whose journal directory is `journal_dir` (its "peers" folder), one
// per readable sidecar in sidecar-name order; an empty list when there is no "peers" folder; an
// `Io` fault when the folder exists and cannot be listed. Implemented by the peer store.
PeerJournalList list_peer_journals(const std::filesystem::path& journal_dir);

// A source of peer journals for the readers: `list_peer_journals` in the running program.
using PeerJournalSource = std::function<PeerJournalList(const std::filesystem::path& journal_dir)>;

}  // namespace pexa_store

#pragma once
// Filing relayed batches into a job's peer store: appending a run of consecutive batches of one
// peer (to its current file, or to a re-read's file while one is under way), freezing a peer whose
// batch could not be filed, and starting a re-read. The caller holds the job's peers lock for the
// whole of its pass. Bytes are flushed before the sidecar that vouches for them is written, so a
// crash leaves at worst an unvouched tail, which the next append or opening cuts off.
//
// The store never guesses where a batch belongs: the caller names the batch index at which it
// believes the peer's file starts (the seat) and how many batches it believes the file holds
// before the ones handed over (the count); the store refuses, with a sentence in the fault's `Io`
// arm and without appending, when the peer's files say otherwise.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/peers/peer_files.hpp"
#include "store/peers/peer_sidecar.hpp"

namespace pexa_store {

enum class PeerAppendOutcome : std::uint8_t {
  AppendedToFile = 0,         // appended to the current peer file and vouched for
  AppendedToReread = 1,       // appended to the re-read's file, which still holds less than the current file
  RereadTookOver = 2,         // appended to the re-read's file, which now became the current file
  RereadDiverged = 3,         // the re-read disagrees with the current file; the point was recorded, nothing appended
  RereadAlreadyDiverged = 4,  // the re-read had diverged earlier; nothing appended or written
};

// Files `batches` (in index order) for the device. `device_key` is used only when the peer's
// sidecar has to be started.
JournalResult<PeerAppendOutcome> append_peer_batch(const std::filesystem::path& journal_dir,
                                                   const std::string& device_id, const std::string& device_key,
                                                   std::optional<std::uint64_t> seat, std::uint64_t count,
                                                   std::span<const RelayedBatch> batches);

// Records in the device's sidecar (started when there is none) that a batch could not be filed,
// replacing any earlier freeze. The peer files are not touched.
StoreStatus freeze_peer(const std::filesystem::path& journal_dir, const std::string& device_id,
                        const std::string& device_key, const PeerFreezeFile& freeze);

// Starts a re-read of the device into the peer file of the next generation no file of the store
// uses, dropping an earlier re-read that had not diverged. A peer without a readable sidecar, a
// frozen peer and a diverged re-read are left as they are (and succeed).
StoreStatus start_peer_reread(const std::filesystem::path& journal_dir, const std::string& device_id);

struct PreparedAppend {
  // The file was shorter than its records vouch for; the records were cut back to match.
  bool reconciled = false;
  // The vouched length to append from (when not reconciled).
  std::uint64_t length = 0;
};

// Readies a peer file for an append after `count` batches: refuses when the records number
// otherwise; cuts off an unvouched tail; reconciles a file shorter than its records vouch for.
JournalResult<PreparedAppend> prepare_peer_append(const std::filesystem::path& path,
                                                  std::vector<PeerBatchRecordFile>& records, std::uint64_t count);

struct Reconciled {
  bool changed = false;  // the file or the records were altered
  bool dropped = false;  // records were removed (the caller writes the sidecar)
};

// Brings a file and its records into step: a longer file is cut back to the last boundary; a
// shorter one loses the records past its end and is cut back to the last remaining boundary.
JournalResult<Reconciled> reconcile_peer_file(const std::filesystem::path& path,
                                              std::vector<PeerBatchRecordFile>& records);

// The refusal sentence of a file shorter than its sidecar vouches.
inline constexpr std::string_view kReconciledSentence =
    "peer file shorter than its sidecar vouches; reconciled, nothing appended";

}  // namespace pexa_store

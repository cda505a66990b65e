#pragma once
// The peer store of a job: what this machine received through the relay from the job's other
// devices. It is the folder "peers" in the job's journal directory; per peer device it holds the
// peer file ("<stem>.jsonl", or "<stem>.<generation>.jsonl" from generation 1 up), the device's
// journal text exactly as relayed, and the sidecar "<stem>.state", one compact JSON line that
// vouches for the peer file batch by batch. Only bytes a sidecar vouches for count as the peer's
// journal. The store's lock is the file "peers.lock" beside the folder.
//
// This file holds the sidecar document, its strict reader and its writer, and the basic file
// operations of the store: replacing a file through "<name>.writing", setting a file aside under
// "<name>.unvouched" (or ".unvouched.<n>"), and taking the store's lock without waiting.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/lock.hpp"
#include "store/journal/journal_fault.hpp"

namespace pexa_store {

inline constexpr std::string_view kPeerSidecarMagic = "pexa.peer";
inline constexpr std::uint32_t kPeerSidecarVersion = 1;

// What the store's writing operations answer: done, or the journal store's fault (its `Io` arm,
// carrying the system's message or one of the store's refusal sentences).
using StoreStatus = JournalResult<pexa_core::Unit>;

// The fault of a refusal: the sentence in the `Io` arm.
JournalFault store_refusal(std::string sentence);

// The peer's file-name stem: the SHA-256 of the device id's UTF-8 bytes as 64 lower-case
// hexadecimal digits. Any id gives a valid, unrelated file name.
std::string peer_stem(std::string_view device_id);

// One vouched batch: its digest as the relay stated it (URL-safe base64, no padding) and the
// length of the peer file once the batch is in it.
struct PeerBatchRecordFile {
  std::string sha256;
  std::uint64_t through_bytes = 0;
  friend bool operator==(const PeerBatchRecordFile&, const PeerBatchRecordFile&) = default;
};

// A recorded refusal to file a batch; the reason is the pull's text, kept verbatim.
struct PeerFreezeFile {
  std::string reason;
  std::uint64_t batch_index = 0;
  std::string batch_sha256;
  friend bool operator==(const PeerFreezeFile&, const PeerFreezeFile&) = default;
};

// A re-read of the peer under way into the peer file of `generation`.
struct PeerSuccessorFile {
  std::uint64_t generation = 0;
  // The batch index of its first batch; none until its first batches arrive.
  std::optional<std::uint64_t> first_index;
  std::vector<PeerBatchRecordFile> batches;
  // The batch index at which it stopped agreeing with the current peer file.
  std::optional<std::uint64_t> diverged_at;
  friend bool operator==(const PeerSuccessorFile&, const PeerSuccessorFile&) = default;
};

// The sidecar. Record k of `batches` vouches for the batch of index first_index + k (first
// index 1 when absent); the vouched length is the last record's `through_bytes`, 0 without one.
struct PeerSidecarFile {
  std::string device_id;
  // As the relay gave it when the sidecar was started; kept and handed back, never interpreted.
  std::string device_key;
  std::vector<PeerBatchRecordFile> batches;
  std::optional<PeerFreezeFile> frozen;
  std::optional<std::uint64_t> first_index;
  // Which peer file is current: 0 names "<stem>.jsonl", n "<stem>.<n>.jsonl".
  std::uint64_t generation = 0;
  std::optional<PeerSuccessorFile> successor;
  friend bool operator==(const PeerSidecarFile&, const PeerSidecarFile&) = default;
};

// The vouched length of a record list: its last `through_bytes`, 0 when empty.
std::uint64_t vouched_length(const std::vector<PeerBatchRecordFile>& batches);

// The sidecar's compact JSON line with its line feed. Keys in their fixed order; "frozen" always
// (null without a freeze), "first_index" only when present, "generation" only when not 0,
// "successor" only when present (with null for its absent first index or divergence point).
// Refuses text that is not valid UTF-8 with the JSON writer's message.
pexa_core::Result<std::string, std::string> serialize_peer_sidecar(const PeerSidecarFile& sidecar);

// Reads a sidecar's text: the object form as written, or an array of the values in key order.
// Unknown, repeated or missing keys, wrong types, out-of-range numbers, anything after the value
// but white space, a wrong magic or version, or a device id whose stem is not `expected_stem`
// all answer nothing.
std::optional<PeerSidecarFile> parse_peer_sidecar(std::string_view text, std::string_view expected_stem);
// The two readers `parse_peer_sidecar` uses, without the stem check: the direct one takes only the
// exact form the writer produces (and answers nothing for any other text, leaving it to the
// general one), the general one decides everything else.
std::optional<PeerSidecarFile> read_written_peer_sidecar(std::string_view text);
std::optional<PeerSidecarFile> parse_peer_sidecar_generally(std::string_view text);

struct SidecarRead {
  enum class Outcome { Read, Absent, Unreadable };
  Outcome outcome = Outcome::Absent;
  // The sidecar, when read.
  PeerSidecarFile sidecar;
  // Not 0 when the sidecar was handed back from the bytes this process wrote last: the ticket
  // `write_grown_peer_sidecar` takes.
  std::uint64_t ticket = 0;
};

// Reads the sidecar at `path`: absent when the file does not exist, unreadable for every other
// failure (no detail is kept).
SidecarRead read_peer_sidecar(const std::filesystem::path& path, std::string_view expected_stem);

// Replaces the sidecar at `path` whole, flushed to disk. Given the document to keep, the process
// keeps it with the bytes written, and the next read of the file, while it holds those bytes,
// answers it without reading them again.
StoreStatus write_peer_sidecar(const std::filesystem::path& path, const PeerSidecarFile& sidecar);
StoreStatus write_peer_sidecar(const std::filesystem::path& path, PeerSidecarFile&& sidecar);
// The same for the document a read answered with `ticket`, changed since only by records added
// to the end of its batches (nothing else: not its other fields, not a record it had): where the
// bytes that read came from are still kept, the new ones are made from them with the added
// records' text put in, so the work does not grow with the records the sidecar already held. The
// file written is the same either way.
StoreStatus write_grown_peer_sidecar(const std::filesystem::path& path, std::uint64_t ticket,
                                     PeerSidecarFile&& sidecar);

// Replaces a file's whole content through "<name>.writing" (created or emptied), flushed before
// the rename; the old file stays whole until then and the temporary goes on every failure.
StoreStatus write_atomically(const std::filesystem::path& path, std::string_view bytes);

// The n-th set-aside name of a file: "<name>.unvouched" for 1, "<name>.unvouched.<n>" from 2.
std::filesystem::path unvouched_path(const std::filesystem::path& path, std::uint64_t n);

// Renames a file to its first set-aside name not taken. A file that does not exist is nothing to
// set aside and succeeds.
StoreStatus set_aside_unvouched(const std::filesystem::path& path);

// The job's peer store folder and its lock file.
std::filesystem::path peers_dir_of(const std::filesystem::path& journal_dir);
std::filesystem::path peers_lock_path(const std::filesystem::path& journal_dir);

// The store's lock, held until the value is dropped.
class PeersLock {
 public:
  PeersLock(pexa_platform::FileLock lock, std::filesystem::path journal_dir)
      : lock_(std::move(lock)), journal_dir_(std::move(journal_dir)) {}
  const std::filesystem::path& journal_dir() const { return journal_dir_; }

 private:
  pexa_platform::FileLock lock_;
  std::filesystem::path journal_dir_;
};

// Takes the job's peers lock without waiting: the lock, nothing when another holder (in this
// process or another) has it, or the fault. The journal directory must exist; the lock file is
// created in it and never removed here.
JournalResult<std::optional<PeersLock>> lock_peers_dir(const std::filesystem::path& journal_dir);

}  // namespace pexa_store

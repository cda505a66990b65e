#pragma once
// Operations over one peer's files, used by the appending, the opening and the readers of the peer
// store: naming a peer's files, listing the sidecars, finding or starting a device's sidecar,
// appending batches and vouching for them, reading the vouched part of a file, cutting a file back
// to a boundary, and comparing two journal texts. None takes a lock; the writing ones are called
// only by a holder of the job's peers lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/peers/peer_sidecar.hpp"

namespace pexa_store {

// One batch of a colleague's journal as the pull hands it over: whole journal lines (at most
// 65,536 bytes) and the digest the pull checked them against (SHA-256, URL-safe base64 without
// padding), which becomes the batch record's "sha256".
struct RelayedBatch {
  std::string bytes;
  std::string digest;
  friend bool operator==(const RelayedBatch&, const RelayedBatch&) = default;
};

// The name of a peer's file of a generation: "<stem>.jsonl" at 0, "<stem>.<generation>.jsonl" after.
std::string peer_file_name(std::string_view device_id, std::uint64_t generation);

// The sidecar names ("<stem>.state", "pull.state" left out) of a peers folder in ascending byte
// order; nothing when the folder does not exist. Names that are not valid UTF-8 are passed over.
JournalResult<std::optional<std::vector<std::string>>> list_peer_sidecars(const std::filesystem::path& peers_dir);

// The stem of a sidecar name (the name less ".state").
std::string_view sidecar_stem(std::string_view sidecar_name);

// A file's length; 0 when it does not exist.
JournalResult<std::uint64_t> file_length_or_zero(const std::filesystem::path& path);

// How many bytes of a file `length` bytes long its records vouch for: the records' boundaries in
// order up to the first one past the end; 0 when there is none.
std::uint64_t vouched_within(const std::vector<PeerBatchRecordFile>& records, std::uint64_t length);

// A sidecar for a device the store has not seen: the id and key, nothing else.
PeerSidecarFile fresh_sidecar(std::string device_id, std::string device_key);

// The device's sidecar as it reads, or a fresh one when there is none. A sidecar that will not
// read is set aside together with the generation-0 peer file, and a fresh one is answered. A
// started sidecar exists only in memory until the caller writes it. `ticket`, when given, gets the
// read's ticket for `write_grown_peer_sidecar` (0 when there is none).
JournalResult<PeerSidecarFile> sidecar_for_device(const std::filesystem::path& peers_dir, const std::string& device_id,
                                                  const std::string& device_key, std::uint64_t* ticket = nullptr);

// Appends every batch's bytes to the file in one write (creating the file), flushes it, and only
// then adds one record per batch to `records`, the first counting from `starting_length`. On a
// failure no record is added.
StoreStatus append_batches(const std::filesystem::path& path, std::uint64_t starting_length,
                           std::span<const RelayedBatch> batches, std::vector<PeerBatchRecordFile>& records);

struct VouchedPrefix {
  // The file's bytes (callers use the first `vouched` of them).
  std::string bytes;
  // The smaller of the last record's `through_bytes` and the file's length.
  std::uint64_t vouched = 0;
};

// The file as read with its vouched length. Without records, or with a last boundary of 0, the
// file is not touched; otherwise a failure to read, a missing file included, is the fault.
JournalResult<VouchedPrefix> read_vouched_prefix(const std::filesystem::path& path,
                                                 const std::vector<PeerBatchRecordFile>& records);

// Shortens an existing file to `length` and flushes it.
StoreStatus cut_back(const std::filesystem::path& path, std::uint64_t length);

enum class JournalComparison { Diverges, ReachesAtLeast, FallsShort };

// Compares a filed journal text with another: they diverge when both have a first line and those
// differ, or when their distinct record lines (header copies left out, repeats counted once)
// disagree anywhere over the shorter list; otherwise the second reaches at least as far as the
// first when it has as many distinct record lines or more.
JournalComparison compare_journal_texts(std::string_view first, std::string_view second);

}  // namespace pexa_store

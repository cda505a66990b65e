#pragma once
// Journal texts and relayed batches for the peer store tests.
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "store/peers/peer_files.hpp"
#include "store/journal/tests/journal_fixtures.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::testing {

inline constexpr std::int64_t kPeerJob = 81234;

inline std::string get(const std::filesystem::path& p) { return pexa_platform::read_file(p).value(); }
inline bool present(const std::filesystem::path& p) { return std::filesystem::exists(p); }

inline std::string peer_header(const std::string& device) { return line(header(kPeerJob, device)); }

inline LogEvent tap_event(std::uint64_t seq, const std::string& device) {
  return event(seq, device, kPeerJob,
               LogEventKind::Tap{pexa_core::event::SubjectSet::from({pexa_core::event::SubjectRef::issued(100 + static_cast<std::int64_t>(seq))}).value()});
}

// A record line of the device: a tap of subject 100 + seq.
inline std::string peer_line(std::uint64_t seq, const std::string& device) { return line(tap_event(seq, device)); }

// A batch of whole lines with a made-up digest (the store keeps digests without checking them).
inline RelayedBatch batch(std::string bytes, std::string digest = "") {
  if (digest.empty()) digest = "digest-" + std::to_string(bytes.size());
  return RelayedBatch{std::move(bytes), std::move(digest)};
}

// Batch i (from 1) of a device's journal: the header in the first, then record line i.
inline RelayedBatch journal_batch(std::uint64_t i, const std::string& device) {
  std::string bytes = i == 1 ? peer_header(device) : std::string();
  bytes += peer_line(i, device);
  return batch(std::move(bytes), "digest-" + std::to_string(i));
}

}  // namespace pexa_store::testing

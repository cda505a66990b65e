#pragma once
// Device-journal batches and relay pages for the pull tests.
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "session/pull.hpp"
#include "store/journal/tests/journal_fixtures.hpp"
#include "tests/support/text.hpp"

namespace pexa_session::pull::testing {

inline constexpr std::int64_t kJob = 81234;

inline std::string digest_of(std::string_view bytes) {
  const auto d = pexa_core::crypto::sha256(bytes);
  return device::base64url(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// A record line of the device's journal at position `seq` (from 1).
inline std::string record_line(std::uint64_t seq, const std::string& device, std::int64_t job = kJob) {
  return pexa_store::testing::line(pexa_store::testing::event(seq, device, job));
}

// Batch `index` of a device: its journal's header line, then the records from `first` on, `count`
// of them. `restart` shifts the records so that a journal sent again differs from the first.
inline RelayedBatch batch(const std::string& device, std::uint64_t index, std::uint64_t relay_seq,
                          std::uint64_t first, std::uint64_t count = 1) {
  std::string bytes = pexa_store::testing::line(pexa_store::testing::header(kJob, device));
  for (std::uint64_t k = 0; k < count; ++k) bytes += record_line(first + k, device);
  RelayedBatch b;
  b.relay_seq = relay_seq;
  b.device_id = device;
  b.device_key = device;
  b.batch_index = index;
  b.received_at_ms = 1;
  b.bytes = std::move(bytes);
  b.batch_sha256 = digest_of(b.bytes);
  b.first_record = first;
  return b;
}

inline std::string row_json(const RelayedBatch& b) {
  std::string s = R"({"relay_seq":)" + std::to_string(b.relay_seq) + R"(,"device_id":")" + b.device_id +
                  R"(","device_key":")" + b.device_key + R"(","batch_index":)" + std::to_string(b.batch_index) +
                  R"(,"received_at_ms":)" + std::to_string(b.received_at_ms) + R"(,"batch":")" +
                  device::base64url(b.bytes) + R"(","batch_sha256":")" + b.batch_sha256 + "\"";
  if (b.first_record) s += R"(,"first_record":)" + std::to_string(*b.first_record);
  return s + "}";
}

inline std::string page_json(const std::vector<RelayedBatch>& rows, std::uint64_t next_after,
                             const std::string& epoch = "epoch-one") {
  std::string s = R"({"batches":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) pexa_test::append(s, i ? "," : "", row_json(rows[i]));
  pexa_test::append(s, R"(],"next_after":)", next_after, R"(,"mailbox_epoch":")", epoch, "\"}");
  return s;
}

// A pull of the job that already holds an epoch.
inline Pull fresh_pull(std::string epoch = "epoch-one") {
  Pull p;
  p.own_device_id = "me";
  p.job_id = kJob;
  p.studio_id = 5521;
  p.epoch = std::move(epoch);
  return p;
}

}  // namespace pexa_session::pull::testing

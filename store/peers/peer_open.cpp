#include "store/peers/peer_open.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/file.hpp"
#include "store/journal/journal_framing.hpp"
#include "store/peers/peer_append.hpp"
#include "store/peers/peer_files.hpp"

namespace pexa_store {

namespace {

JournalResult<bool> length_differs(const std::filesystem::path& path, const std::vector<PeerBatchRecordFile>& records) {
  auto length = file_length_or_zero(path);
  if (!length) return pexa_core::err(std::move(length).error());
  return *length != vouched_length(records);
}

// The anchor of a peer file: within its first batch, the first record line that is not a copy of
// the header line, hashed.
std::optional<pexa_core::crypto::Sha256> find_anchor(const std::filesystem::path& path,
                                                     const std::vector<PeerBatchRecordFile>& records) {
  if (records.empty()) return std::nullopt;
  auto opened = pexa_platform::File::open(path, pexa_platform::File::Mode::Read);
  if (!opened) return std::nullopt;
  auto size = opened->size();
  if (!size) return std::nullopt;
  const std::uint64_t want = std::min(records.front().through_bytes, *size);
  auto bytes = opened->read_at(0, static_cast<std::size_t>(want));
  if (!bytes) return std::nullopt;
  const auto lines = journal_body_lines(*bytes);
  if (lines.empty()) return std::nullopt;
  return pexa_core::crypto::sha256(std::string_view(*bytes).substr(static_cast<std::size_t>(lines.front().offset),
                                                                   static_cast<std::size_t>(lines.front().length)));
}

// The record lines of a peer file's vouched batches, counted batch by batch.
std::uint64_t records_through(const std::filesystem::path& path, const std::vector<PeerBatchRecordFile>& records) {
  if (records.empty()) return 0;
  auto opened = pexa_platform::File::open(path, pexa_platform::File::Mode::Read);
  if (!opened) return 0;
  std::uint64_t through = 0;
  std::uint64_t from = 0;
  for (const auto& record : records) {
    if (record.through_bytes < from) return 0;
    auto bytes = opened->read_at(from, static_cast<std::size_t>(record.through_bytes - from));
    if (!bytes || bytes->size() != record.through_bytes - from) return 0;
    through += journal_body_lines(*bytes).size();
    from = record.through_bytes;
  }
  return through;
}

}  // namespace

JournalResult<bool> peers_out_of_step(const std::filesystem::path& journal_dir) {
  const auto peers_dir = peers_dir_of(journal_dir);
  auto names = list_peer_sidecars(peers_dir);
  if (!names) return pexa_core::err(std::move(names).error());
  if (!names->has_value()) return false;
  for (const auto& name : **names) {
    auto read = read_peer_sidecar(peers_dir / name, sidecar_stem(name));
    if (read.outcome == SidecarRead::Outcome::Absent) continue;
    if (read.outcome == SidecarRead::Outcome::Unreadable) return true;
    const auto& s = read.sidecar;
    auto differs = length_differs(peers_dir / peer_file_name(s.device_id, s.generation), s.batches);
    if (!differs || *differs) return differs;
    if (s.successor) {
      differs = length_differs(peers_dir / peer_file_name(s.device_id, s.successor->generation), s.successor->batches);
      if (!differs || *differs) return differs;
    }
  }
  return false;
}

JournalResult<OpenedPeers> read_peer_files(const std::filesystem::path& journal_dir) {
  const auto peers_dir = peers_dir_of(journal_dir);
  auto names = list_peer_sidecars(peers_dir);
  if (!names) return pexa_core::err(std::move(names).error());
  OpenedPeers out;
  if (!names->has_value()) return out;
  for (const auto& name : **names) {
    const std::string stem(sidecar_stem(name));
    auto read = read_peer_sidecar(peers_dir / name, stem);
    if (read.outcome == SidecarRead::Outcome::Absent) continue;

    if (read.outcome == SidecarRead::Outcome::Unreadable) {
      const auto file = peers_dir / (stem + ".jsonl");
      std::optional<std::string> device;
      if (auto bytes = pexa_platform::read_file(file)) {
        auto parsed = parse_journal(*bytes);
        if (parsed.header) device = parsed.header->device_id;
      }
      if (auto moved = set_aside_unvouched(file); !moved) return pexa_core::err(std::move(moved).error());
      if (auto moved = set_aside_unvouched(peers_dir / name); !moved) return pexa_core::err(std::move(moved).error());
      if (!device) {
        ++out.unrecovered;
        continue;
      }
      out.peers.push_back(OpenedPeer{fresh_sidecar(std::move(*device), ""), true, std::nullopt});
      continue;
    }

    PeerSidecarFile sidecar = std::move(read.sidecar);
    const auto current = peers_dir / peer_file_name(sidecar.device_id, sidecar.generation);
    auto own = reconcile_peer_file(current, sidecar.batches);
    if (!own) return pexa_core::err(std::move(own).error());
    Reconciled next;
    if (sidecar.successor) {
      auto r = reconcile_peer_file(peers_dir / peer_file_name(sidecar.device_id, sidecar.successor->generation),
                                   sidecar.successor->batches);
      if (!r) return pexa_core::err(std::move(r).error());
      next = *r;
    }
    if (own->dropped || next.dropped) {
      if (auto w = write_peer_sidecar(peers_dir / name, sidecar); !w) return pexa_core::err(std::move(w).error());
    }
    auto anchor = find_anchor(current, sidecar.batches);
    const std::uint64_t through =
        sidecar.successor && sidecar.successor->first_index
            ? records_through(peers_dir / peer_file_name(sidecar.device_id, sidecar.successor->generation),
                              sidecar.successor->batches)
            : records_through(current, sidecar.batches);
    out.peers.push_back(OpenedPeer{std::move(sidecar), own->changed || next.changed, anchor, through});
  }
  return out;
}

}  // namespace pexa_store

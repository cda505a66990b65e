#include "store/peers/peer_holdings.hpp"

#include <system_error>
#include <utility>

#include "platform/file.hpp"
#include "store/peers/peer_files.hpp"

namespace pexa_store {

bool peer_set_aside(const PeerSidecarFile& sidecar) {
  return sidecar.frozen.has_value() || (sidecar.successor && sidecar.successor->diverged_at);
}

JournalResult<PeersStatus> peers_status(const std::filesystem::path& journal_dir) {
  const auto peers_dir = peers_dir_of(journal_dir);
  auto names = list_peer_sidecars(peers_dir);
  if (!names) return pexa_core::err(std::move(names).error());
  PeersStatus status;
  if (!names->has_value()) return status;
  for (const auto& name : **names) {
    auto read = read_peer_sidecar(peers_dir / name, sidecar_stem(name));
    if (read.outcome == SidecarRead::Outcome::Absent) continue;
    if (read.outcome == SidecarRead::Outcome::Unreadable) {
      ++status.unreadable;
      continue;
    }
    const auto& sidecar = read.sidecar;
    if (peer_set_aside(sidecar)) ++status.frozen;
    if (!sidecar.batches.empty()) {
      auto opened = pexa_platform::File::open(peers_dir / peer_file_name(sidecar.device_id, sidecar.generation),
                                              pexa_platform::File::Mode::Read);
      if (!opened) ++status.unreadable;
    }
    ++status.peers;
  }
  return status;
}

PeerJournalList list_peer_journals(const std::filesystem::path& journal_dir) {
  const auto peers_dir = peers_dir_of(journal_dir);
  auto names = list_peer_sidecars(peers_dir);
  if (!names) return pexa_core::err(std::move(names).error());
  std::vector<PeerJournal> out;
  if (!names->has_value()) return out;
  for (const auto& name : **names) {
    auto read = read_peer_sidecar(peers_dir / name, sidecar_stem(name));
    if (read.outcome != SidecarRead::Outcome::Read) continue;
    auto& sidecar = read.sidecar;
    PeerJournal peer;
    auto bytes = pexa_platform::read_file(peers_dir / peer_file_name(sidecar.device_id, sidecar.generation));
    std::string text;
    if (bytes) {
      text = std::move(bytes).value();
    } else if (bytes.error() != std::errc::no_such_file_or_directory) {
      peer.would_not_open = true;
    }
    peer.vouched = vouched_within(sidecar.batches, text.size());
    peer.cut_short = !sidecar.batches.empty() && peer.vouched < sidecar.batches.back().through_bytes;
    text.resize(static_cast<std::size_t>(peer.vouched));
    peer.text = std::move(text);
    peer.frozen = peer_set_aside(sidecar);
    peer.generation = sidecar.generation;
    peer.device_id = std::move(sidecar.device_id);
    out.push_back(std::move(peer));
  }
  return out;
}

PeersRemoval remove_peers_store(const std::filesystem::path& journal_dir, pexa_platform::PendingFlushes* flushes) {
  const auto peers_dir = peers_dir_of(journal_dir);
  const auto lock_path = peers_lock_path(journal_dir);
  auto exists = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
  };
  const bool had_dir = exists(peers_dir);
  const bool had_lock = exists(lock_path);
  if (!had_dir && !had_lock) return {PeersRemoval::NothingToRemove{}};

  auto taken = lock_peers_dir(journal_dir);
  if (!taken) return {PeersRemoval::NotRemoved{journal_fault_text(taken.error())}};
  if (!taken->has_value()) return {PeersRemoval::Busy{}};
  std::optional<PeersLock> lock = std::move(*taken);

  if (had_dir) {
    if (auto removed = pexa_platform::remove_tree(peers_dir); !removed) {
      lock.reset();
      return {PeersRemoval::NotRemoved{removed.error().message()}};
    }
  }
  if (auto removed = pexa_platform::remove_if_present(lock_path); !removed) {
    lock.reset();
    return {PeersRemoval::NotRemoved{removed.error().message()}};
  }
  lock.reset();
  // The names removed are the journal directory's, or, once it went too, the folder above it.
  const auto gone = pexa_platform::remove_if_present(journal_dir);
  if (flushes) flushes->add(gone && *gone ? journal_dir.parent_path() : journal_dir);
  return {PeersRemoval::Removed{}};
}

}  // namespace pexa_store

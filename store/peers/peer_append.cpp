#include "store/peers/peer_append.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/file.hpp"

namespace pexa_store {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

std::string n(std::uint64_t v) { return std::to_string(v); }

StoreStatus make_peers_dir(const std::filesystem::path& peers_dir) {
  if (auto made = pexa_platform::make_folders(peers_dir); !made) return pexa_core::err(io_fault(made.error()));
  return pexa_core::Unit{};
}

std::filesystem::path sidecar_path(const std::filesystem::path& peers_dir, const std::string& device_id) {
  return peers_dir / (peer_stem(device_id) + ".state");
}

template <class T>
JournalResult<T> failed(StoreStatus&& s) {
  return pexa_core::err(std::move(s).error());
}

// The re-read branch of an append; `reread` has been taken out of `sidecar`.
JournalResult<PeerAppendOutcome> append_to_reread(const std::filesystem::path& peers_dir,
                                                  const std::filesystem::path& state, const std::string& device_id,
                                                  PeerSidecarFile& sidecar, PeerSuccessorFile reread,
                                                  std::optional<std::uint64_t> seat, std::uint64_t count,
                                                  std::span<const RelayedBatch> batches) {
  if (reread.diverged_at) return PeerAppendOutcome::RereadAlreadyDiverged;
  if (reread.first_index && seat && *seat != *reread.first_index) {
    return pexa_core::err(store_refusal("the peer's re-read is anchored at " + n(*reread.first_index) +
                                        " where the caller seated it at " + n(*seat) + "; nothing appended"));
  }
  if (!reread.first_index && !seat) {
    return pexa_core::err(store_refusal("the peer's re-read has no anchor and the caller named none; nothing appended"));
  }

  const auto reread_path = peers_dir / peer_file_name(device_id, reread.generation);
  auto prepared = prepare_peer_append(reread_path, reread.batches, count);
  if (!prepared || prepared->reconciled) {
    sidecar.successor = std::move(reread);
    if (prepared && prepared->reconciled) {
      if (auto w = write_peer_sidecar(state, std::move(sidecar)); !w) return failed<PeerAppendOutcome>(std::move(w));
      return pexa_core::err(store_refusal(std::string(kReconciledSentence)));
    }
    return pexa_core::err(std::move(prepared).error());
  }
  const std::uint64_t length = prepared->length;

  auto filed = read_vouched_prefix(peers_dir / peer_file_name(device_id, sidecar.generation), sidecar.batches);
  if (!filed) return pexa_core::err(std::move(filed).error());
  auto rereading = read_vouched_prefix(reread_path, reread.batches);
  if (!rereading) return pexa_core::err(std::move(rereading).error());
  std::string filed_text = std::move(filed->bytes);
  filed_text.resize(static_cast<std::size_t>(filed->vouched));
  std::string reread_text = std::move(rereading->bytes);
  reread_text.resize(static_cast<std::size_t>(rereading->vouched));
  for (const auto& b : batches) reread_text += b.bytes;

  const auto comparison = compare_journal_texts(filed_text, reread_text);
  if (comparison == JournalComparison::Diverges) {
    const std::uint64_t anchor = seat ? *seat : *reread.first_index;
    reread.diverged_at = saturating_add(anchor, count);
    sidecar.successor = std::move(reread);
    if (auto w = write_peer_sidecar(state, std::move(sidecar)); !w) return failed<PeerAppendOutcome>(std::move(w));
    return PeerAppendOutcome::RereadDiverged;
  }

  if (auto a = append_batches(reread_path, length, batches, reread.batches); !a) {
    return failed<PeerAppendOutcome>(std::move(a));
  }
  if (!reread.first_index) reread.first_index = seat;

  if (comparison == JournalComparison::ReachesAtLeast) {
    sidecar.generation = reread.generation;
    sidecar.first_index = reread.first_index;
    sidecar.batches = std::move(reread.batches);
    sidecar.successor.reset();
    if (auto w = write_peer_sidecar(state, std::move(sidecar)); !w) return failed<PeerAppendOutcome>(std::move(w));
    return PeerAppendOutcome::RereadTookOver;
  }
  sidecar.successor = std::move(reread);
  if (auto w = write_peer_sidecar(state, std::move(sidecar)); !w) return failed<PeerAppendOutcome>(std::move(w));
  return PeerAppendOutcome::AppendedToReread;
}

}  // namespace

JournalResult<Reconciled> reconcile_peer_file(const std::filesystem::path& path,
                                              std::vector<PeerBatchRecordFile>& records) {
  const std::uint64_t vouched = vouched_length(records);
  auto length = file_length_or_zero(path);
  if (!length) return pexa_core::err(std::move(length).error());
  if (*length == vouched) return Reconciled{};
  if (*length > vouched) {
    if (auto c = cut_back(path, vouched); !c) return pexa_core::err(std::move(c).error());
    return Reconciled{true, false};
  }
  while (!records.empty() && records.back().through_bytes > *length) records.pop_back();
  const std::uint64_t boundary = vouched_length(records);
  if (*length > boundary) {
    if (auto c = cut_back(path, boundary); !c) return pexa_core::err(std::move(c).error());
  }
  return Reconciled{true, true};
}

JournalResult<PreparedAppend> prepare_peer_append(const std::filesystem::path& path,
                                                  std::vector<PeerBatchRecordFile>& records, std::uint64_t count) {
  if (count != records.size()) {
    return pexa_core::err(store_refusal("the peer sidecar vouches " + n(records.size()) +
                                        " batches where the caller was seated at " + n(count) + "; nothing appended"));
  }
  const std::uint64_t vouched = vouched_length(records);
  auto r = reconcile_peer_file(path, records);
  if (!r) return pexa_core::err(std::move(r).error());
  if (r->dropped) return PreparedAppend{true, 0};
  return PreparedAppend{false, vouched};
}

JournalResult<PeerAppendOutcome> append_peer_batch(const std::filesystem::path& journal_dir,
                                                   const std::string& device_id, const std::string& device_key,
                                                   std::optional<std::uint64_t> seat, std::uint64_t count,
                                                   std::span<const RelayedBatch> batches) {
  const auto peers_dir = peers_dir_of(journal_dir);
  if (auto made = make_peers_dir(peers_dir); !made) return failed<PeerAppendOutcome>(std::move(made));
  std::uint64_t ticket = 0;
  auto found = sidecar_for_device(peers_dir, device_id, device_key, &ticket);
  if (!found) return pexa_core::err(std::move(found).error());
  PeerSidecarFile sidecar = std::move(found).value();
  const auto state = sidecar_path(peers_dir, device_id);

  std::optional<PeerSuccessorFile> reread = std::move(sidecar.successor);
  sidecar.successor.reset();
  if (reread) {
    return append_to_reread(peers_dir, state, device_id, sidecar, std::move(*reread), seat, count, batches);
  }

  const std::uint64_t expected = sidecar.first_index.value_or(1);
  if (seat) {
    if (sidecar.batches.empty()) {
      sidecar.first_index = *seat == 1 ? std::nullopt : seat;
    } else if (*seat != expected) {
      return pexa_core::err(store_refusal("the peer's file is seated at " + n(expected) +
                                          " where the caller seated it at " + n(*seat) + "; nothing appended"));
    }
  }

  const auto path = peers_dir / peer_file_name(device_id, sidecar.generation);
  auto prepared = prepare_peer_append(path, sidecar.batches, count);
  if (!prepared) return pexa_core::err(std::move(prepared).error());
  if (prepared->reconciled) {
    if (auto w = write_peer_sidecar(state, std::move(sidecar)); !w) return failed<PeerAppendOutcome>(std::move(w));
    return pexa_core::err(store_refusal(std::string(kReconciledSentence)));
  }
  // The sidecar as read, with a seat given to its first batch at most (when it had none): past
  // that, only its records grow.
  const bool only_grown = !sidecar.batches.empty();
  if (auto a = append_batches(path, prepared->length, batches, sidecar.batches); !a) {
    return failed<PeerAppendOutcome>(std::move(a));
  }
  auto w = only_grown ? write_grown_peer_sidecar(state, ticket, std::move(sidecar))
                      : write_peer_sidecar(state, std::move(sidecar));
  if (!w) return failed<PeerAppendOutcome>(std::move(w));
  return PeerAppendOutcome::AppendedToFile;
}

StoreStatus freeze_peer(const std::filesystem::path& journal_dir, const std::string& device_id,
                        const std::string& device_key, const PeerFreezeFile& freeze) {
  const auto peers_dir = peers_dir_of(journal_dir);
  if (auto made = make_peers_dir(peers_dir); !made) return made;
  auto found = sidecar_for_device(peers_dir, device_id, device_key);
  if (!found) return pexa_core::err(std::move(found).error());
  PeerSidecarFile sidecar = std::move(found).value();
  sidecar.frozen = freeze;
  return write_peer_sidecar(sidecar_path(peers_dir, device_id), sidecar);
}

StoreStatus start_peer_reread(const std::filesystem::path& journal_dir, const std::string& device_id) {
  const auto peers_dir = peers_dir_of(journal_dir);
  const auto state = sidecar_path(peers_dir, device_id);
  auto read = read_peer_sidecar(state, peer_stem(device_id));
  if (read.outcome != SidecarRead::Outcome::Read) return pexa_core::Unit{};
  PeerSidecarFile& sidecar = read.sidecar;
  if (sidecar.frozen || (sidecar.successor && sidecar.successor->diverged_at)) return pexa_core::Unit{};

  std::uint64_t highest = sidecar.generation;
  if (sidecar.successor) highest = std::max(highest, sidecar.successor->generation);
  std::uint64_t next = saturating_add(highest, 1);
  for (;;) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(peers_dir / peer_file_name(device_id, next), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return pexa_core::err(io_fault(ec));
    if (!std::filesystem::exists(status) || next == kMax) break;
    ++next;
  }
  sidecar.successor = PeerSuccessorFile{next, std::nullopt, {}, std::nullopt};
  return write_peer_sidecar(state, std::move(sidecar));
}

}  // namespace pexa_store

#include "store/peers/peer_sidecar.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "store/peers/strict_record.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using json::Value;

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& p, std::string_view suffix) {
  std::string name = p.native();
  name.append(suffix);
  return std::filesystem::path(std::move(name));
}

using strict::into_opt_u64;
using strict::into_string;
using strict::into_u32;
using strict::into_u64;
using strict::read_record;

// A batch record, read by hand: a sidecar holds one per batch, and it is read on every append.
// The rules are those of read_record.
bool read_batch(const Value& v, PeerBatchRecordFile& out) {
  const Value* digest = nullptr;
  const Value* through = nullptr;
  if (v.is_object()) {
    for (const auto& [name, item] : v.members) {
      const Value** slot = name == "sha256" ? &digest : name == "through_bytes" ? &through : nullptr;
      if (slot == nullptr || *slot != nullptr) return false;
      *slot = &item;
    }
  } else if (v.is_array() && v.items.size() == 2) {
    digest = &v.items[0];
    through = &v.items[1];
  }
  if (digest == nullptr || through == nullptr || !digest->is_string()) return false;
  auto bytes = json::as_u64(*through);
  if (!bytes) return false;
  out.sha256 = digest->string;
  out.through_bytes = *bytes;
  return true;
}

std::function<bool(const Value&)> into_batches(std::vector<PeerBatchRecordFile>& out) {
  return [&out](const Value& v) {
    if (!v.is_array()) return false;
    out.clear();
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
      PeerBatchRecordFile b;
      if (!read_batch(item, b)) return false;
      out.push_back(std::move(b));
    }
    return true;
  };
}

bool read_freeze(const Value& v, PeerFreezeFile& out) {
  return read_record(v, {{"reason", into_string(out.reason)},
                         {"batch_index", into_u64(out.batch_index)},
                         {"batch_sha256", into_string(out.batch_sha256)}});
}

bool read_successor(const Value& v, PeerSuccessorFile& out) {
  return read_record(v, {{"generation", into_u64(out.generation)},
                         {"first_index", into_opt_u64(out.first_index), false, true},
                         {"batches", into_batches(out.batches)},
                         {"diverged_at", into_opt_u64(out.diverged_at), false, true}});
}

json::Ordered write_batches(const std::vector<PeerBatchRecordFile>& batches) {
  json::Ordered out = json::Ordered::array();
  for (const auto& b : batches) {
    json::Ordered o = json::Ordered::object();
    o["sha256"] = b.sha256;
    o["through_bytes"] = b.through_bytes;
    out.push_back(std::move(o));
  }
  return out;
}

json::Ordered optional_u64(const std::optional<std::uint64_t>& v) {
  return v ? json::Ordered(*v) : json::Ordered(nullptr);
}

}  // namespace

JournalFault store_refusal(std::string sentence) { return JournalFault{JournalFault::Io{std::move(sentence)}}; }

std::string peer_stem(std::string_view device_id) {
  const auto digest = pexa_core::crypto::sha256(device_id);
  return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::uint64_t vouched_length(const std::vector<PeerBatchRecordFile>& batches) {
  return batches.empty() ? 0 : batches.back().through_bytes;
}

pexa_core::Result<std::string, std::string> serialize_peer_sidecar(const PeerSidecarFile& s) {
  json::Ordered doc = json::Ordered::object();
  doc["magic"] = kPeerSidecarMagic;
  doc["version"] = kPeerSidecarVersion;
  doc["device_id"] = s.device_id;
  doc["device_key"] = s.device_key;
  doc["batches"] = write_batches(s.batches);
  if (s.frozen) {
    json::Ordered f = json::Ordered::object();
    f["reason"] = s.frozen->reason;
    f["batch_index"] = s.frozen->batch_index;
    f["batch_sha256"] = s.frozen->batch_sha256;
    doc["frozen"] = std::move(f);
  } else {
    doc["frozen"] = nullptr;
  }
  if (s.first_index) doc["first_index"] = *s.first_index;
  if (s.generation != 0) doc["generation"] = s.generation;
  if (s.successor) {
    json::Ordered r = json::Ordered::object();
    r["generation"] = s.successor->generation;
    r["first_index"] = optional_u64(s.successor->first_index);
    r["batches"] = write_batches(s.successor->batches);
    r["diverged_at"] = optional_u64(s.successor->diverged_at);
    doc["successor"] = std::move(r);
  }
  auto text = json::checked_compact(doc);
  if (!text) return pexa_core::err(text.error().text());
  std::string out = std::move(text).value();
  out.push_back('\n');
  return out;
}

std::optional<PeerSidecarFile> parse_peer_sidecar(std::string_view text, std::string_view expected_stem) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  std::string magic;
  std::uint32_t version = 0;
  PeerSidecarFile s;
  const bool ok = read_record(
      *parsed,
      {
          {"magic", into_string(magic)},
          {"version", into_u32(version)},
          {"device_id", into_string(s.device_id)},
          {"device_key", into_string(s.device_key)},
          {"batches", into_batches(s.batches)},
          {"frozen",
           [&s](const Value& v) {
             PeerFreezeFile f;
             if (!read_freeze(v, f)) return false;
             s.frozen = std::move(f);
             return true;
           },
           false, true},
          {"first_index", into_opt_u64(s.first_index), false, true},
          {"generation", into_u64(s.generation), false, false},
          {"successor",
           [&s](const Value& v) {
             PeerSuccessorFile r;
             if (!read_successor(v, r)) return false;
             s.successor = std::move(r);
             return true;
           },
           false, true},
      });
  if (!ok) return std::nullopt;
  if (magic != kPeerSidecarMagic || version != kPeerSidecarVersion) return std::nullopt;
  if (peer_stem(s.device_id) != expected_stem) return std::nullopt;
  return s;
}

SidecarRead read_peer_sidecar(const std::filesystem::path& path, std::string_view expected_stem) {
  auto bytes = pexa_platform::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return {SidecarRead::Outcome::Absent, {}};
    return {SidecarRead::Outcome::Unreadable, {}};
  }
  auto sidecar = parse_peer_sidecar(*bytes, expected_stem);
  if (!sidecar) return {SidecarRead::Outcome::Unreadable, {}};
  return {SidecarRead::Outcome::Read, std::move(*sidecar)};
}

StoreStatus write_peer_sidecar(const std::filesystem::path& path, const PeerSidecarFile& sidecar) {
  auto text = serialize_peer_sidecar(sidecar);
  if (!text) return pexa_core::err(store_refusal(std::move(text).error()));
  return write_atomically(path, *text);
}

StoreStatus write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  auto done = pexa_platform::replace_file(path, bytes, {.temporary = with_suffix(path, ".writing")});
  if (!done) return pexa_core::err(io_fault(done.error()));
  return pexa_core::Unit{};
}

std::filesystem::path unvouched_path(const std::filesystem::path& path, std::uint64_t n) {
  return with_suffix(path, n <= 1 ? std::string(".unvouched") : ".unvouched." + std::to_string(n));
}

StoreStatus set_aside_unvouched(const std::filesystem::path& path) {
  std::uint64_t n = 1;
  std::filesystem::path candidate;
  for (;;) {
    candidate = unvouched_path(path, n);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(candidate, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return pexa_core::err(io_fault(ec));
    if (!std::filesystem::exists(status)) break;
    ++n;
  }
  std::error_code ec;
  std::filesystem::rename(path, candidate, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return pexa_core::Unit{};
    return pexa_core::err(io_fault(ec));
  }
  if (auto synced = pexa_platform::sync_directory(path.parent_path()); !synced) {
    return pexa_core::err(io_fault(synced.error()));
  }
  return pexa_core::Unit{};
}

std::filesystem::path peers_dir_of(const std::filesystem::path& journal_dir) { return journal_dir / "peers"; }

std::filesystem::path peers_lock_path(const std::filesystem::path& journal_dir) {
  return with_suffix(peers_dir_of(journal_dir), ".lock");
}

JournalResult<std::optional<PeersLock>> lock_peers_dir(const std::filesystem::path& journal_dir) {
  auto taken = pexa_platform::try_lock_file(peers_lock_path(journal_dir));
  if (!taken) return pexa_core::err(io_fault(taken.error()));
  if (!taken->has_value()) return std::optional<PeersLock>{};
  return std::optional<PeersLock>(PeersLock(std::move(**taken), journal_dir));
}

}  // namespace pexa_store

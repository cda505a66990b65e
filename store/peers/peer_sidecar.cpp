#include "store/peers/peer_sidecar.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "platform/file_watch.hpp"
#include "store/peers/strict_record.hpp"
#include "store/scan/direct_cursor.hpp"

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

// The sidecar's line, written piece by piece: it holds one record per batch and is written on
// every append, so no value tree is built for it. Texts that need no escaping are copied as they
// are, which is what the JSON writer makes of them; any other goes through the JSON writer.
struct Writer {
  std::string out;
  std::optional<std::string> failed;

  Writer& raw(std::string_view s) {
    out += s;
    return *this;
  }
  // Whether a text needs no escaping: printable ASCII but for the quote and the backslash. Eight
  // characters at a time: a sidecar holds a digest a batch, and all of them are looked at on every
  // append.
  static bool plain(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // The high bit of a byte set where some byte of `v` is zero (exact as to whether any is).
    const auto any_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      bad |= w & kHighs;                        // 0x80 and above
      bad |= (w - kOnes * 0x20) & ~w & kHighs;  // below 0x20, among bytes below 0x80
      bad |= any_zero(w ^ (kOnes * 0x7F)) | any_zero(w ^ (kOnes * '"')) | any_zero(w ^ (kOnes * '\\'));
    }
    for (; i < s.size(); ++i) {
      const auto u = static_cast<unsigned char>(s[i]);
      bad |= u < 0x20 || u >= 0x7F || u == '"' || u == '\\';
    }
    return bad == 0;
  }
  Writer& text(std::string_view s) {
    if (plain(s)) {
      out += '"';
      out += s;
      out += '"';
      return *this;
    }
    auto quoted = json::checked_compact(json::Ordered(std::string(s)));
    if (quoted) return raw(*quoted);
    if (!failed) failed = quoted.error().text();
    return *this;
  }
  Writer& number(std::uint64_t n) { return raw(std::to_string(n)); }
  Writer& optional(const std::optional<std::uint64_t>& n) { return n ? number(*n) : raw("null"); }
  Writer& batches(const std::vector<PeerBatchRecordFile>& batches) {
    static constexpr std::string_view kOpen = "{\"sha256\":\"";
    static constexpr std::string_view kThrough = "\",\"through_bytes\":";
    // Digests that need no escaping (all of them, as a relay states them) are copied into place
    // in one pass, into room made once for the longest the records can come to.
    std::size_t room = 2;
    for (const auto& b : batches) {
      if (!plain(b.sha256)) return batches_one_by_one(batches);
      room += 1 + kOpen.size() + b.sha256.size() + kThrough.size() + 20 + 1;
    }
    const std::size_t start = out.size();
    out.resize(start + room);
    char* p = out.data() + start;
    const auto put = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
    *p++ = '[';
    for (std::size_t i = 0; i < batches.size(); ++i) {
      if (i) *p++ = ',';
      put(kOpen);
      put(batches[i].sha256);
      put(kThrough);
      p = std::to_chars(p, p + 20, batches[i].through_bytes).ptr;
      *p++ = '}';
    }
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
    return *this;
  }
  Writer& batches_one_by_one(const std::vector<PeerBatchRecordFile>& batches) {
    raw("[");
    for (std::size_t i = 0; i < batches.size(); ++i) {
      raw(i ? ",{\"sha256\":" : "{\"sha256\":").text(batches[i].sha256);
      raw(",\"through_bytes\":").number(batches[i].through_bytes);
      out += '}';
    }
    return raw("]");
  }
};

}  // namespace

JournalFault store_refusal(std::string sentence) { return JournalFault{JournalFault::Io{std::move(sentence)}}; }

std::string peer_stem(std::string_view device_id) {
  const auto digest = pexa_core::crypto::sha256(device_id);
  return pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::uint64_t vouched_length(const std::vector<PeerBatchRecordFile>& batches) {
  return batches.empty() ? 0 : batches.back().through_bytes;
}

namespace {

// The sidecar's line, and the offset of the closing bracket of its (current file's) batches.
struct Serialized {
  std::string text;
  std::size_t batches_end = 0;
};

pexa_core::Result<Serialized, std::string> serialize_with_offsets(const PeerSidecarFile& s) {
  Writer w;
  // About 80 bytes a record (a digest of 43 characters, a length of up to 20 digits).
  w.out.reserve(256 + 96 * (s.batches.size() + (s.successor ? s.successor->batches.size() : 0)));
  w.raw("{\"magic\":").text(kPeerSidecarMagic).raw(",\"version\":").number(kPeerSidecarVersion);
  w.raw(",\"device_id\":").text(s.device_id).raw(",\"device_key\":").text(s.device_key);
  w.raw(",\"batches\":").batches(s.batches);
  const std::size_t batches_end = w.out.size() - 1;
  w.raw(",\"frozen\":");
  if (s.frozen) {
    w.raw("{\"reason\":").text(s.frozen->reason).raw(",\"batch_index\":").number(s.frozen->batch_index);
    w.raw(",\"batch_sha256\":").text(s.frozen->batch_sha256).raw("}");
  } else {
    w.raw("null");
  }
  if (s.first_index) w.raw(",\"first_index\":").number(*s.first_index);
  if (s.generation != 0) w.raw(",\"generation\":").number(s.generation);
  if (s.successor) {
    const PeerSuccessorFile& r = *s.successor;
    w.raw(",\"successor\":{\"generation\":").number(r.generation).raw(",\"first_index\":").optional(r.first_index);
    w.raw(",\"batches\":").batches(r.batches).raw(",\"diverged_at\":").optional(r.diverged_at).raw("}");
  }
  w.raw("}\n");
  if (w.failed) return pexa_core::err(std::move(*w.failed));
  return Serialized{std::move(w.out), batches_end};
}

// The text of records added to a written list of batches: each one with its comma (the first
// too, where the list had records), as the writer puts them. Nothing when a digest needs escaping.
std::optional<std::string> added_records(std::span<const PeerBatchRecordFile> added, bool after_others) {
  Writer w;
  w.out.reserve(added.size() * 96);
  for (const auto& b : added) {
    if (!Writer::plain(b.sha256)) return std::nullopt;
    w.raw(after_others ? ",{\"sha256\":\"" : "{\"sha256\":\"").raw(b.sha256).raw("\",\"through_bytes\":");
    w.number(b.through_bytes).raw("}");
    after_others = true;
  }
  return std::move(w.out);
}

}  // namespace

pexa_core::Result<std::string, std::string> serialize_peer_sidecar(const PeerSidecarFile& s) {
  auto done = serialize_with_offsets(s);
  if (!done) return pexa_core::err(std::move(done).error());
  return std::move(done->text);
}

namespace {

using pexa_store::scan::direct::Cursor;

bool read_written_batches(Cursor& c, std::vector<PeerBatchRecordFile>& out) {
  if (!c.take("[")) return false;
  if (c.take("]")) return true;
  do {
    PeerBatchRecordFile& b = out.emplace_back();
    if (!c.take("{\"sha256\":") || !c.text(b.sha256) || !c.take(",\"through_bytes\":") || !c.u64(b.through_bytes) ||
        !c.take("}"))
      return false;
  } while (c.take(","));
  return c.take("]");
}

}  // namespace

std::optional<PeerSidecarFile> read_written_peer_sidecar(std::string_view text) {
  Cursor c(text);
  PeerSidecarFile s;
  if (!c.take("{\"magic\":\"pexa.peer\",\"version\":1,\"device_id\":") || !c.text(s.device_id) ||
      !c.take(",\"device_key\":") || !c.text(s.device_key) || !c.take(",\"batches\":") ||
      !read_written_batches(c, s.batches) || !c.take(",\"frozen\":"))
    return std::nullopt;
  if (!c.take("null")) {
    PeerFreezeFile& f = s.frozen.emplace();
    if (!c.take("{\"reason\":") || !c.text(f.reason) || !c.take(",\"batch_index\":") || !c.u64(f.batch_index) ||
        !c.take(",\"batch_sha256\":") || !c.text(f.batch_sha256) || !c.take("}"))
      return std::nullopt;
  }
  if (c.take(",\"first_index\":")) {
    std::uint64_t n = 0;
    if (!c.u64(n)) return std::nullopt;
    s.first_index = n;
  }
  if (c.take(",\"generation\":") && !c.u64(s.generation)) return std::nullopt;
  if (c.take(",\"successor\":{\"generation\":")) {
    PeerSuccessorFile& r = s.successor.emplace();
    if (!c.u64(r.generation) || !c.take(",\"first_index\":") || !c.u64_or_null(r.first_index) ||
        !c.take(",\"batches\":") || !read_written_batches(c, r.batches) || !c.take(",\"diverged_at\":") ||
        !c.u64_or_null(r.diverged_at) || !c.take("}"))
      return std::nullopt;
  }
  if (!c.take("}\n") || !c.done()) return std::nullopt;
  return s;
}

std::optional<PeerSidecarFile> parse_peer_sidecar_generally(std::string_view text) {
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
  return s;
}

std::optional<PeerSidecarFile> parse_peer_sidecar(std::string_view text, std::string_view expected_stem) {
  auto s = read_written_peer_sidecar(text);
  if (!s) s = parse_peer_sidecar_generally(text);
  if (!s || peer_stem(s->device_id) != expected_stem) return std::nullopt;
  return s;
}

namespace {

// The sidecars this process wrote last, each with the bytes it wrote: an append reads its sidecar
// and writes it again whole, and while the file still holds exactly the bytes written last, the
// document it was written from is what reading them would give (the writer's form reads back as
// it was written), so it is handed back without reading the text again. The file is watched from
// right after the write: while the watch has seen nothing touch it, it holds them; otherwise its
// bytes are compared with them. Any other bytes in the file (another writer's, or a change) are
// read as usual. The read that takes the document keeps
// the bytes under a ticket: the writer of the same document with records added to its batches
// makes the new bytes from them (inserting the records' text) instead of writing every record
// out again. Any other read or write of the path lets them go; the next write keeps the new ones.
class WrittenSidecars {
 public:
  std::optional<PeerSidecarFile> take(const std::filesystem::path& path, std::string_view expected_stem,
                                      std::uint64_t& ticket) {
    std::unique_lock hold(lock_);
    const auto it = kept_.find(path.native());
    if (it == kept_.end()) return std::nullopt;
    if (!it->second.sidecar || it->second.stem != expected_stem) {
      kept_.erase(it);
      return std::nullopt;
    }
    Kept kept = std::move(it->second);
    kept_.erase(it);
    hold.unlock();
    if (!kept.mark || watch_.changed_since(*kept.mark, path)) {
      auto same = pexa_platform::file_holds(path, kept.bytes);
      if (!same || !*same) return std::nullopt;
    }
    PeerSidecarFile sidecar = std::move(*kept.sidecar);
    kept.sidecar.reset();
    kept.records = sidecar.batches.size();
    hold.lock();
    kept.ticket = ticket = ++tickets_;
    if (kept_.size() >= kKept && !kept_.contains(path.native())) kept_.clear();
    kept_.insert_or_assign(path.native(), std::move(kept));
    return sidecar;
  }

  void keep(const std::filesystem::path& path, std::string bytes, std::size_t batches_end, PeerSidecarFile sidecar) {
    Kept kept{std::move(bytes), peer_stem(sidecar.device_id), batches_end, std::move(sidecar), 0, 0,
              watch_.mark(path)};
    std::lock_guard hold(lock_);
    if (kept_.size() >= kKept && !kept_.contains(path.native())) kept_.clear();
    kept_.insert_or_assign(path.native(), std::move(kept));
  }

  // The bytes of `sidecar`, made from those the read of `ticket` kept when it holds the records it
  // had then and more; nothing otherwise. The kept bytes are given up either way.
  std::optional<Serialized> grown(const std::filesystem::path& path, std::uint64_t ticket,
                                  const PeerSidecarFile& sidecar) {
    Kept kept;
    {
      std::lock_guard hold(lock_);
      const auto it = kept_.find(path.native());
      if (it == kept_.end()) return std::nullopt;
      kept = std::move(it->second);
      kept_.erase(it);
    }
    if (ticket == 0 || kept.ticket != ticket || kept.sidecar || sidecar.batches.size() < kept.records) {
      return std::nullopt;
    }
    const auto added = added_records(std::span(sidecar.batches).subspan(kept.records), kept.records != 0);
    if (!added) return std::nullopt;
    kept.bytes.insert(kept.batches_end, *added);
    return Serialized{std::move(kept.bytes), kept.batches_end + added->size()};
  }

  void forget(const std::filesystem::path& path) {
    std::lock_guard hold(lock_);
    kept_.erase(path.native());
  }

 private:
  // A job's peers at a time, about; each entry holds its sidecar twice (bytes and document).
  static constexpr std::size_t kKept = 16;
  struct Kept {
    std::string bytes;
    std::string stem;
    // Where the bytes' batches end (their closing bracket).
    std::size_t batches_end = 0;
    // The document, until a read takes it; then the ticket of that read and how many records the
    // document had.
    std::optional<PeerSidecarFile> sidecar;
    std::uint64_t ticket = 0;
    std::size_t records = 0;
    // The file as this process left it, taken right after the write; none where it cannot be
    // watched.
    std::optional<pexa_platform::FileWatch::Mark> mark;
  };
  // Before the kept entries, whose marks it must outlive.
  pexa_platform::FileWatch watch_;
  std::mutex lock_;
  std::uint64_t tickets_ = 0;
  std::map<std::string, Kept> kept_;
};

WrittenSidecars& written_sidecars() {
  static WrittenSidecars sidecars;
  return sidecars;
}

}  // namespace

SidecarRead read_peer_sidecar(const std::filesystem::path& path, std::string_view expected_stem) {
  std::uint64_t ticket = 0;
  if (auto kept = written_sidecars().take(path, expected_stem, ticket)) {
    return {SidecarRead::Outcome::Read, std::move(*kept), ticket};
  }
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
  written_sidecars().forget(path);
  auto text = serialize_peer_sidecar(sidecar);
  if (!text) return pexa_core::err(store_refusal(std::move(text).error()));
  return write_atomically(path, *text);
}

namespace {

StoreStatus write_and_keep(const std::filesystem::path& path, Serialized written, PeerSidecarFile&& sidecar) {
  if (auto w = write_atomically(path, written.text); !w) return w;
  written_sidecars().keep(path, std::move(written.text), written.batches_end, std::move(sidecar));
  return pexa_core::Unit{};
}

}  // namespace

StoreStatus write_peer_sidecar(const std::filesystem::path& path, PeerSidecarFile&& sidecar) {
  written_sidecars().forget(path);
  auto text = serialize_with_offsets(sidecar);
  if (!text) return pexa_core::err(store_refusal(std::move(text).error()));
  return write_and_keep(path, std::move(text).value(), std::move(sidecar));
}

StoreStatus write_grown_peer_sidecar(const std::filesystem::path& path, std::uint64_t ticket,
                                     PeerSidecarFile&& sidecar) {
  auto grown = written_sidecars().grown(path, ticket, sidecar);
  if (!grown) return write_peer_sidecar(path, std::move(sidecar));
  return write_and_keep(path, std::move(*grown), std::move(sidecar));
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
  if (auto moved = pexa_platform::rename_file(path, candidate); !moved) {
    if (moved.error() == std::errc::no_such_file_or_directory) return pexa_core::Unit{};
    return pexa_core::err(io_fault(moved.error()));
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

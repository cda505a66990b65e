#include "store/scan/source_versions.hpp"

#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "platform/stamped.hpp"
#include "store/scan/direct_cursor.hpp"

namespace pexa_store::scan {

namespace {
// A versions file that will not read, which reads as empty.
struct VersionsUnreadable {};
}  // namespace

namespace json = pexa_core::json;
using pexa_core::photo::FileStamp;

std::string version_key(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  if (pexa_core::text::is_valid_utf8(raw)) return raw;
  std::string out;
  for (std::size_t i = 0; i < raw.size();) pexa_core::text::append_utf8(out, pexa_core::text::next_code_point(raw, i));
  return out;
}

namespace {

// The map of a text exactly as `serialize_source_versions` writes it (no escapes in its keys or
// digests); none for any other text, which the general reader reads instead. Walked in place: a
// file of many entries is never held as a value tree.
std::optional<VersionMap> read_written_versions(std::string_view text) {
  namespace direct = pexa_store::scan::direct;
  direct::Cursor c(text);
  if (!c.take("{")) return std::nullopt;
  VersionMap map;
  if (c.take("}")) return c.done() ? std::optional<VersionMap>(std::move(map)) : std::nullopt;
  do {
    std::string_view key, sha256;
    FileStamp stamp;
    if (!c.text(key) || !c.take(":{\"stamp\":") || !direct::stamp(c, stamp) || !c.take(",\"sha256\":") ||
        !c.text(sha256) || !c.take("}"))
      return std::nullopt;
    // Keys come in order, each placed at the end; a later repeat wins.
    map.insert_or_assign(map.end(), std::string(key), VerifiedVersion{stamp, std::string(sha256)});
  } while (c.take(","));
  if (!c.take("}") || !c.done()) return std::nullopt;
  return map;
}

}  // namespace

std::optional<VersionMap> parse_source_versions(std::string_view text) {
  if (auto written = read_written_versions(text)) return written;
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  VersionMap map;
  for (const auto& [key, entry] : v->members) {
    std::optional<FileStamp> stamp;
    std::string sha256;
    auto read_stamp = [](const json::Value& s) { return pexa_core::photo::file_stamp_from(s); };
    if (json::read_fields(entry, "struct VerifiedVersion",
                          {json::bind_optional("stamp", stamp, read_stamp, true), json::req_string("sha256", sha256)})) {
      return std::nullopt;
    }
    if (!stamp) return std::nullopt;  // null is not a stamp here
    map.insert_or_assign(key, VerifiedVersion{*stamp, std::move(sha256)});  // a later repeat wins
  }
  return map;
}

namespace {

// A string JSON writes between its quotes as it is: valid UTF-8 without a quote, a backslash or a
// control byte.
bool written_as_is(std::string_view s) {
  for (const char ch : s)
    if (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
  return pexa_core::text::is_valid_utf8(s);
}

void put_string(std::string& out, const std::string& s) {
  if (!written_as_is(s)) {
    out += json::compact(json::Ordered(s));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

// A stamp as its JSON form writes it; the kind a scan on this system takes is written directly.
void put_stamp(std::string& out, const FileStamp& stamp) {
  const auto* unix_stamp = std::get_if<pexa_core::photo::UnixStamp>(&stamp.arm);
  if (!unix_stamp) {
    out += json::compact(pexa_core::photo::to_json(stamp));
    return;
  }
  out += "{\"kind\":\"unix\",\"device\":";
  out += std::to_string(unix_stamp->device);
  out += ",\"inode\":";
  out += std::to_string(unix_stamp->inode);
  out += ",\"changed_s\":";
  out += std::to_string(unix_stamp->changed_s);
  out += ",\"changed_ns\":";
  out += std::to_string(unix_stamp->changed_ns);
  out += '}';
}

// The entries of `read` and `recorded` in key order, the recorded one where both hold a key.
template <class Visit>
void visit_merged(const VersionMap& read, const VersionMap& recorded, const Visit& visit) {
  auto r = read.begin();
  auto c = recorded.begin();
  while (r != read.end() || c != recorded.end()) {
    if (c == recorded.end() || (r != read.end() && r->first < c->first)) {
      visit(r->first, r->second);
      ++r;
    } else {
      if (r != read.end() && r->first == c->first) ++r;
      visit(c->first, c->second);
      ++c;
    }
  }
}

const VersionMap& no_entries() {
  static const VersionMap none;
  return none;
}

}  // namespace

std::string serialize_source_versions(const VersionMap& map, const VersionMap& over) {
  // Room for the whole text at once (an entry's own texts and about what its stamp and members
  // take around them): a text left to grow holds up to twice its size while it is copied.
  constexpr std::size_t kAroundEntry = 192;
  std::size_t room = 2;
  for (const auto* entries : {&map, &over})
    for (const auto& [key, v] : *entries) room += key.size() + v.sha256.size() + kAroundEntry;
  std::string out;
  out.reserve(room);
  out += '{';
  bool first = true;
  visit_merged(map, over, [&](const std::string& key, const VerifiedVersion& v) {
    if (!first) out += ',';
    first = false;
    put_string(out, key);
    out += ":{\"stamp\":";
    put_stamp(out, v.stamp);
    out += ",\"sha256\":";
    put_string(out, v.sha256);
    out += '}';
  });
  out += '}';
  return out;
}

KeptVersions::KeptVersions(VersionMap read) : map(std::move(read)) {
  by_key.reserve(map.size());
  for (const auto& [key, v] : map) by_key.emplace(key, &v);
}

SourceVersions SourceVersions::read(const std::filesystem::path& scan_dir) {
  // Every reading and every pass starts from the file; most find it as the last one left it, and
  // share what was made of it then.
  static pexa_platform::StampedMemo<KeptVersions, VersionsUnreadable> kept;
  auto read = kept.read(
      scan_dir / kSourceVersionsFile,
      [](std::string_view text) -> pexa_core::Result<KeptVersions, VersionsUnreadable> {
        auto parsed = parse_source_versions(text);
        if (!parsed) return pexa_core::err(VersionsUnreadable{});
        return KeptVersions(std::move(*parsed));
      },
      [] { return pexa_core::Result<std::shared_ptr<const KeptVersions>, VersionsUnreadable>(nullptr); },
      [](const std::error_code&) { return VersionsUnreadable{}; });
  const bool from_file = read && *read;
  SourceVersions out(scan_dir, from_file ? *read : nullptr);
  out.on_disk_ = from_file;
  return out;
}

SourceVersions::SourceVersions(std::filesystem::path dir, std::shared_ptr<const KeptVersions> read)
    : scan_dir_(std::move(dir)), read_(std::move(read)) {}

// A map's moved nodes stay where they were, so the index still finds them.
SourceVersions::SourceVersions(SourceVersions&& other) noexcept
    : scan_dir_(std::move(other.scan_dir_)),
      read_(std::move(other.read_)),
      recorded_(std::move(other.recorded_)),
      by_key_(std::move(other.by_key_)),
      on_disk_(other.on_disk_) {}

const VerifiedVersion* SourceVersions::find(const std::string& key) const {
  if (const auto it = by_key_.find(key); it != by_key_.end()) return &it->second->second;
  if (read_)
    if (const auto it = read_->by_key.find(key); it != read_->by_key.end()) return it->second;
  return nullptr;
}

std::optional<std::string> SourceVersions::digest_if_same(const std::filesystem::path& path,
                                                          const FileStamp& fresh) const {
  const std::string key = version_key(path);
  std::shared_lock hold(lock_);
  const VerifiedVersion* held = find(key);
  if (!held || !(held->stamp == fresh)) return std::nullopt;
  return held->sha256;
}

std::optional<VerifiedVersion> SourceVersions::held(const std::filesystem::path& path) const {
  const std::string key = version_key(path);
  std::shared_lock hold(lock_);
  const VerifiedVersion* held = find(key);
  if (!held) return std::nullopt;
  return *held;
}

void SourceVersions::record(const std::filesystem::path& path, const FileStamp& stamp, std::string sha256) {
  const std::string key = version_key(path);
  {
    std::shared_lock hold(lock_);
    const VerifiedVersion* held = find(key);
    if (held && held->stamp == stamp && held->sha256 == sha256) return;
  }
  std::unique_lock hold(lock_);
  if (const auto it = by_key_.find(key); it != by_key_.end()) {
    it->second->second = VerifiedVersion{stamp, std::move(sha256)};
  } else {
    const auto placed = recorded_.emplace(key, VerifiedVersion{stamp, std::move(sha256)}).first;
    by_key_.emplace(placed->first, placed);
  }
  on_disk_ = false;
}

VersionMap SourceVersions::snapshot() const {
  std::shared_lock hold(lock_);
  VersionMap out;
  visit_merged(read_ ? read_->map : no_entries(), recorded_,
               [&out](const std::string& key, const VerifiedVersion& v) { out.emplace_hint(out.end(), key, v); });
  return out;
}

pexa_platform::IoStatus SourceVersions::write() const {
  std::unique_lock hold(lock_);
  if (on_disk_) return pexa_platform::io_ok();
  const std::string bytes = serialize_source_versions(read_ ? read_->map : no_entries(), recorded_);
  auto done = pexa_platform::replace_file(scan_dir_ / kSourceVersionsFile, bytes,
                                          pexa_platform::ReplaceOptions{.temporary_prefix = std::string(kSourceVersionsTemporaryPrefix)});
  if (done) on_disk_ = true;
  return done;
}

}  // namespace pexa_store::scan

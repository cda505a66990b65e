#include "upload/ledger/digests_file.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/file_stamp.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "photo/file_stamp.hpp"
#include "platform/file.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "store/locks.hpp"

namespace pexa_upload::engine {

namespace fs = std::filesystem;
namespace json = pexa_core::json;
using pexa_core::err;
namespace ul = pexa_store::upload_ledger;
namespace jt = pexa_core::json_text;

std::optional<std::uint64_t> file_time_to_ns(std::uint64_t file_time) {
  if (file_time < kFileTimeOf1970) return std::nullopt;
  const std::uint64_t d = file_time - kFileTimeOf1970;
  const std::uint64_t whole = d / 10'000'000;
  if (whole > (std::numeric_limits<std::uint64_t>::max() - 9'999'999 * 100) / 1'000'000'000) return std::nullopt;
  return whole * 1'000'000'000 + (d % 10'000'000) * 100;
}

std::uint64_t ns_to_file_time(std::uint64_t ns) {
  return (ns / 1'000'000'000) * 10'000'000 + (ns % 1'000'000'000) / 100 + kFileTimeOf1970;
}

namespace {

// An object of one key, the arm, whose value is what that arm carries.
json::Read<Sent> read_sent(const json::Value& v) {
  if (v.is_string()) {
    if (v.string != "bytes" && v.string != "refused") {
      return err(json::unknown_variant(v.string, {"bytes", "refused"}, v));
    }
    return err(json::custom("invalid type: unit variant, expected newtype variant", v));
  }
  if (!v.is_object()) return err(json::invalid_type(v, "enum Sent"));
  if (v.members.size() != 1) return err(json::invalid_type(v, "map with a single key"));
  const auto& [arm, value] = v.members.front();
  if (arm == "bytes") {
    auto bytes = ul::read_size_crc(value);
    if (!bytes) return err(std::move(bytes).error());
    return Sent{*bytes};
  }
  if (arm == "refused") {
    auto refused = ul::read_refusal(value);
    if (!refused) return err(std::move(refused).error());
    return Sent{*refused};
  }
  return err(json::unknown_variant(arm, {"bytes", "refused"}, value));
}

// "frames" as anything but an array.
std::optional<json::Error> not_entries(const json::Value& frames) {
  if (frames.is_array()) return std::nullopt;
  return json::invalid_type(frames, "a sequence");
}

// Reads entries of "frames" one after another into one record that the members are bound to
// once, rather than binding them afresh for every entry.
class FrameReader {
 public:
  FrameReader()
      : fields_{json::bind_optional("logical", frame_.logical, json::as_string),
                json::Field{"stamp",
                            [this](const json::Value& v) -> std::optional<json::Error> {
                              if (v.is_null()) return std::nullopt;
                              if (auto stamp = pexa_core::photo::file_stamp_from(v)) frame_.stamp = *stamp;
                              return std::nullopt;
                            },
                            false},
                json::req_string("path", frame_.path), json::req_u64("size", frame_.size),
                json::req_u64("modifiedNs", frame_.modified_ns), json::req_string("sha256", frame_.digest.sha256),
                json::bind_required("original", frame_.digest.original, ul::read_size_crc),
                json::bind_required("sent", frame_.digest.sent, read_sent)} {}
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // "path", "size", "modifiedNs", "sha256", "original" and "sent" required, "logical" and "stamp"
  // none when null or absent, unknown members skipped, a repeated one refused; a stamp that does
  // not read as one is none, as a cache's entry it only keeps from being trusted.
  json::Read<KeptFrame> read(json::Value&& item) {
    if (auto e = start(item)) return err(std::move(*e));
    return std::move(frame_);
  }

 private:
  std::optional<json::Error> start(const json::Value& item) {
    frame_ = KeptFrame{};
    return json::read_record(item, "struct KeptFrame", fields_);
  }

  KeptFrame frame_;
  std::vector<json::Field> fields_;
};

void size_crc_text(std::string& out, const SizeCrc& v) {
  jt::open(out, "size");
  jt::integer(out, v.size);
  jt::key(out, "crc");
  jt::integer(out, v.crc);
  out += '}';
}

// A file's stamp as the stamps' own form writes it; null for none.
void stamp_text(std::string& out, const std::optional<pexa_core::photo::FileStamp>& stamp) {
  if (!stamp) {
    out += "null";
    return;
  }
  const auto* content = std::get_if<pexa_core::photo::ContentStamp>(&stamp->arm);
  if (!content) {
    out += json::compact(pexa_core::photo::to_json(*stamp));
    return;
  }
  jt::open_tagged(out, "kind", "content");
  jt::key(out, "sha256");
  out += '[';
  for (std::size_t i = 0; i < content->sha256.size(); ++i) {
    if (i) out += ',';
    jt::integer(out, static_cast<unsigned>(content->sha256[i]));
  }
  out += "]}";
}

// The rest of `path` below `root`, exactly as `path` spells it (its separators included), the
// root matched component by component; none when it is not below. Separators that stand between
// the root and the rest belong to neither.
std::optional<std::string> under_root(const fs::path& root, const fs::path& path) {
  using Text = fs::path::string_type;
  const Text& text = path.native();
  const auto separator = [](fs::path::value_type c) { return c == '/' || c == fs::path::preferred_separator; };
  const auto skip_separators = [&](std::size_t at) {
    while (at < text.size() && separator(text[at])) ++at;
    return at;
  };
  std::size_t at = 0;
  for (const auto& part : root) {
    if (part.empty()) continue;
    const Text& name = part.native();
    if (std::all_of(name.begin(), name.end(), separator)) {
      if (at >= text.size() || !separator(text[at])) return std::nullopt;
      at = skip_separators(at);
      continue;
    }
    at = skip_separators(at);
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    if (text.compare(at, end - at, name) != 0) return std::nullopt;
    at = end;
  }
  at = skip_separators(at);
  if (at >= text.size()) return std::nullopt;
  return fs::path(text.substr(at)).string();
}

void set_aside(const fs::path& scan_dir) {
  (void)pexa_platform::rename_file(scan_dir / kDigestsName, scan_dir / kDigestsAsideName);
}

// The catalog as this process keeps it, looked at rather than copied; none where the scan keeps
// none or it does not read.
std::shared_ptr<const pexa_scan::sources::Catalog> catalog_or_none(const fs::path& scan_dir) {
  auto read = pexa_scan::sources::read_catalog_kept(scan_dir);
  if (!read) return nullptr;
  return *read;
}

// A catalog's sources by the photo they name, each photo's in key order: the kept frames are
// looked up one by one, and a walk of the whole catalog for each would grow with the square.
using SourcesByPhoto = std::map<std::string_view, std::vector<const pexa_scan::sources::SourceEntry*>>;

SourcesByPhoto by_photo(const pexa_scan::sources::Catalog& catalog) {
  SourcesByPhoto out;
  for (const auto& [key, entry] : catalog.sources) out[entry.photo].push_back(&entry);
  return out;
}

// Whether the catalog vouches for the entry: its source of that photo and path, not held,
// under a root, and the file's content stamp now equal to the one written.
bool trusted(const pexa_scan::sources::Catalog& catalog, const SourcesByPhoto& sources, const KeptFrame& frame) {
  const fs::path path(frame.path);
  const pexa_scan::sources::SourceEntry* source = nullptr;
  if (const auto named = sources.find(*frame.logical); named != sources.end())
    for (const auto* entry : named->second)
      if (pexa_photo::file_stamp::same_path(entry->path, path)) {
        source = entry;
        break;
      }
  if (!source || source->held || !catalog.under_a_root(path)) return false;
  if (!pexa_platform::file_times(path) || !frame.stamp) return false;
  if (!std::holds_alternative<pexa_core::photo::ContentStamp>(frame.stamp->arm)) return false;
  auto now = pexa_photo::file_stamp::sha256_file(path);
  return now && *now == *frame.stamp;
}

}  // namespace

json::Read<KeptFile> parse_digests(std::string_view text) {
  // The entries are read as the text is parsed, none of them kept as parsed; the first that does
  // not read waits to be answered at the place of "frames" among the members.
  KeptFile file;
  FrameReader frame;
  std::optional<json::Error> entries_fault;
  const std::function<void(json::Value&&)> entry = [&](json::Value&& item) {
    if (entries_fault) return;
    auto f = frame.read(std::move(item));
    if (!f) {
      entries_fault = std::move(f).error();
      return;
    }
    file.frames.push_back(std::move(*f));
  };
  auto top = json::parse_streaming(text, "frames", entry);
  if (!top) return err(std::move(top).error());
  // The first "frames" is the one whose entries were read (a repeated one is refused unread).
  const json::Field frames{"frames", [&](const json::Value& v) { return v.is_array() ? entries_fault : not_entries(v); }};
  std::optional<std::uint32_t> rule;
  if (auto e = json::read_fields(*top, "struct Kept",
                                 {json::req_u32("version", file.version), json::opt_u32("rule", rule),
                                  json::bind_optional("prefix", file.prefix, json::as_string), frames})) {
    return err(std::move(*e));
  }
  file.rule = rule.value_or(0);
  return file;
}

KeptDigests read_digests(const fs::path& scan_dir, const fs::path& source_root, const std::optional<std::string>& prefix) {
  auto bytes = pexa_platform::read_file(scan_dir / kDigestsName);
  if (!bytes) {
    if (bytes.error() != std::errc::no_such_file_or_directory) set_aside(scan_dir);
    return {};
  }
  auto parsed = parse_digests(*bytes);
  if (!parsed || parsed->version != 1) {
    set_aside(scan_dir);
    return {};
  }
  if (parsed->rule != kDigestRule || parsed->prefix != prefix) return {};
  auto& frames = parsed->frames;

  const auto catalog = catalog_or_none(scan_dir);
  const SourcesByPhoto sources = catalog ? by_photo(*catalog) : SourcesByPhoto{};
  // Entries in the order written, a later one under the same key in place of the earlier; written
  // in ascending order of their keys, each goes in at the end without a search.
  KeptDigests out;
  for (auto& f : frames) {
    std::string key;
    if (!f.logical) {
      auto rest = under_root(source_root, fs::path(f.path));
      if (!rest || !pexa_core::text::is_valid_utf8(*rest)) continue;
      key = std::move(*rest);
    } else {
      if (!catalog || !trusted(*catalog, sources, f)) continue;
      key = *f.logical;
    }
    out.insert_or_assign(out.end(), std::move(key), KeptDigest{f.size, ns_to_file_time(f.modified_ns), std::move(f.digest)});
  }
  return out;
}

pexa_core::Result<pexa_core::Unit, std::string> write_digests(const fs::path& scan_dir, const fs::path& source_root,
                                                              const std::set<std::string>& frames,
                                                              const KeptDigests& kept,
                                                              const std::optional<std::string>& prefix,
                                                              const std::map<std::string, fs::path>& explicit_files,
                                                              const ContentSeen* seen) {
  // Only whether the scan keeps a catalog matters here: the kept one is looked at, not copied.
  auto catalog = pexa_scan::sources::read_catalog_kept(scan_dir);
  if (!catalog) return err(std::move(catalog).error());
  const bool has_catalog = *catalog != nullptr;

  // The text written as it goes, member by member in the order the reader knows: a day's job
  // holds tens of thousands of entries, and a tree of them took most of the write's time.
  std::string text;
  text.reserve(256 + kept.size() * 480);
  jt::open(text, "version");
  jt::integer(text, 1);
  jt::key(text, "rule");
  jt::integer(text, kDigestRule);
  jt::key(text, "prefix");
  if (prefix) jt::string(text, *prefix);
  else text += "null";
  jt::key(text, "frames");
  text += '[';
  bool first = true;
  // The kept digests and the frames are both in key order: each frame is found walking on from
  // the one before.
  auto frame = frames.begin();
  for (const auto& [key, digest] : kept) {
    while (frame != frames.end() && *frame < key) ++frame;
    if (frame == frames.end() || *frame != key || !digest.modified) continue;
    const auto ns = file_time_to_ns(*digest.modified);
    if (!ns) continue;
    const auto named = explicit_files.find(key);
    const fs::path path = named != explicit_files.end() ? named->second : source_root / key;
    if (!pexa_core::text::is_valid_utf8(path.native())) continue;
    std::optional<pexa_core::photo::FileStamp> content;
    auto now = pexa_platform::file_times(path);
    if (now && now->size == digest.size && now->modified == digest.modified) {
      if (seen)
        if (auto sha = seen->find(path, now->size, now->modified)) content = pexa_core::photo::FileStamp::content(*sha);
      if (!content) content = pexa_photo::file_stamp::sha256_file(path);
    }
    if (!first) text += ',';
    first = false;
    jt::open(text, "logical");
    if (has_catalog) jt::string(text, key);
    else text += "null";
    jt::key(text, "stamp");
    stamp_text(text, content);
    jt::key(text, "path");
    jt::string(text, path.native());
    jt::key(text, "size");
    jt::integer(text, digest.size);
    jt::key(text, "modifiedNs");
    jt::integer(text, *ns);
    jt::key(text, "sha256");
    jt::string(text, digest.digest.sha256);
    jt::key(text, "original");
    size_crc_text(text, digest.digest.original);
    jt::key(text, "sent");
    if (const auto* bytes = std::get_if<SizeCrc>(&digest.digest.sent)) {
      jt::open(text, "bytes");
      size_crc_text(text, *bytes);
    } else {
      jt::open(text, "refused");
      jt::string(text, ul::refusal_name(std::get<Refusal>(digest.digest.sent)));
    }
    text += "}}";
  }
  text += "]}";
  // A text that is not UTF-8 throughout (a key that is not) is never written.
  if (!pexa_core::text::is_valid_utf8(text)) return err(json::Error{"a text is not valid UTF-8", std::nullopt}.text());
  auto written = pexa_platform::replace_file(scan_dir / kDigestsName, text,
                                             {.temporary = pexa_store::writing_path(scan_dir / kDigestsName, 0)});
  if (!written) return err(written.error().message());
  return pexa_core::Unit{};
}

}  // namespace pexa_upload::engine

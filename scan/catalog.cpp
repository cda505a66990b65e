#include "scan/catalog.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "platform/stamped.hpp"
#include "scan/paths.hpp"
#include "store/scan/direct_cursor.hpp"

namespace pexa_scan::sources {

namespace json = pexa_core::json;
using pexa_core::err;

Catalog Catalog::fresh(const std::filesystem::path& folder) {
  Catalog c;
  c.roots = {folder};
  c.first_folder = folder;
  return c;
}

void Catalog::add_root(const std::filesystem::path& folder) {
  for (const auto& r : roots)
    if (paths::under(folder, r)) return;
  std::erase_if(roots, [&](const std::filesystem::path& r) { return paths::under(r, folder); });
  roots.push_back(folder);
  ++revision;
}

void Catalog::drop_root(const std::filesystem::path& folder) {
  std::erase_if(roots, [&](const std::filesystem::path& r) { return paths::same_path(r, folder); });
  ++revision;
}

bool Catalog::any_root_is(const std::filesystem::path& folder) const {
  return std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return paths::same_path(r, folder); });
}

bool Catalog::under_a_root(const std::filesystem::path& path) const {
  return std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return paths::under(path, r); });
}

namespace {

// A text as the tree's compact form escapes it; false, writing nothing, where it is not UTF-8.
bool put_text(std::string& out, const std::string& s) {
  if (!pexa_core::text::is_valid_utf8(s)) return false;
  pexa_core::json_text::string(out, s);
  return true;
}

bool put_source(std::string& out, const std::string& key, const SourceEntry& s) {
  bool ok = put_text(out, key);
  out += ":{\"path\":";
  ok = put_text(out, s.path.native()) && ok;
  out += ",\"photo\":";
  ok = put_text(out, s.photo) && ok;
  out += ",\"digest\":";
  ok = put_text(out, s.digest) && ok;
  out += s.held ? ",\"held\":true" : ",\"held\":false";
  out += s.available ? ",\"available\":true" : ",\"available\":false";
  out += ",\"stamp\":";
  if (s.stamp) pexa_core::photo::write_json(out, *s.stamp);
  else out += "null";
  out += '}';
  return ok;
}

bool put_equivalent(std::string& out, const std::string& photo, const std::set<std::string>& digests) {
  bool ok = put_text(out, photo);
  out += ":[";
  bool first = true;
  for (const auto& d : digests) {
    if (!std::exchange(first, false)) out += ',';
    ok = put_text(out, d) && ok;
  }
  out += ']';
  return ok;
}

// The members of a map, comma-separated in the map's order, appended to `out`. A large map is
// written in a few runs of members side by side, each into a text of its own, joined in order:
// a day's catalog is some ten megabytes of text, made while the scan waits. False where a member's
// text is not UTF-8.
template <class Map, class Put>
bool put_members(std::string& out, const Map& map, const Put& put) {
  constexpr std::size_t kRun = 4096;  // members a run takes at least
  const std::size_t runs = std::clamp<std::size_t>(map.size() / kRun, 1, 4);
  if (runs == 1) {
    bool ok = true, first = true;
    for (const auto& [key, value] : map) {
      if (!std::exchange(first, false)) out += ',';
      ok = put(out, key, value) && ok;
    }
    return ok;
  }
  std::vector<typename Map::const_iterator> from{map.begin()};
  {
    auto it = map.begin();
    for (std::size_t r = 1; r < runs; ++r) {
      std::advance(it, map.size() / runs);
      from.push_back(it);
    }
    from.push_back(map.end());
  }
  std::vector<std::string> texts(runs);
  std::vector<char> fine(runs, 1);
  std::vector<std::exception_ptr> threw(runs);
  const auto write_run = [&](std::size_t r) {
    try {
      std::string& text = texts[r];
      for (auto it = from[r]; it != from[r + 1]; ++it) {
        if (it != from[r]) text += ',';
        if (!put(text, it->first, it->second)) fine[r] = 0;
      }
    } catch (...) {
      threw[r] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    for (std::size_t r = 1; r < runs; ++r) others.emplace_back(write_run, r);
    write_run(0);
  }
  for (const auto& e : threw)
    if (e) std::rethrow_exception(e);
  std::size_t length = 0;
  for (const auto& t : texts) length += t.size() + 1;
  out.reserve(out.size() + length);
  for (std::size_t r = 0; r < runs; ++r) {
    if (r) out += ',';
    out += texts[r];
    texts[r] = {};
  }
  return std::all_of(fine.begin(), fine.end(), [](char f) { return f != 0; });
}

}  // namespace

pexa_core::Result<std::string, std::string> Catalog::serialize() const {
  // Written piece by piece in the maps' own order: an ordered JSON object would look every key up.
  // Strings, most of the text, are escaped straight into it as the tree's compact form escapes
  // them; one that is not UTF-8 refuses the whole, as the tree's writer would.
  std::string out;
  bool ok = true;
  out += "{\"version\":" + std::to_string(version) + ",\"roots\":[";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i) out += ',';
    ok = put_text(out, roots[i].native()) && ok;
  }
  out += "],\"first_folder\":";
  ok = put_text(out, first_folder.native()) && ok;
  out += ",\"sources\":{";
  ok = put_members(out, sources, put_source) && ok;
  out += "},\"equivalents\":{";
  ok = put_members(out, equivalents, put_equivalent) && ok;
  out += "},\"revision\":" + std::to_string(revision) + "}";
  if (!ok) return err("a path of the catalog is not valid UTF-8");
  return out;
}

namespace {

json::Read<std::filesystem::path> path_from(const json::Value& v) {
  auto s = json::as_string(v);
  if (!s) return err(std::move(s).error());
  return std::filesystem::path(std::move(s).value());
}

json::Read<SourceEntry> entry_from(const json::Value& v) {
  SourceEntry e;
  std::optional<pexa_core::photo::FileStamp> stamp;
  if (auto fault = json::read_fields(
          v, "struct SourceEntry",
          {json::bind_required("path", e.path, path_from), json::req_string("photo", e.photo),
           json::req_string("digest", e.digest), json::req_bool("held", e.held), json::req_bool("available", e.available),
           json::bind_optional("stamp", stamp, pexa_core::photo::file_stamp_from)}))
    return err(std::move(*fault));
  e.stamp = std::move(stamp);
  return e;
}

}  // namespace

std::optional<Catalog> read_written_catalog(std::string_view text) {
  using pexa_store::scan::direct::Cursor;
  Cursor c(text);
  Catalog out;
  std::string_view t;
  const auto path = [&c, &t](std::filesystem::path& p) {
    if (!c.text(t)) return false;
    p = std::filesystem::path(t);
    return true;
  };
  if (!c.take("{\"version\":1,\"roots\":[")) return std::nullopt;
  if (!c.take("]")) {
    do {
      if (!path(out.roots.emplace_back())) return std::nullopt;
    } while (c.take(","));
    if (!c.take("]")) return std::nullopt;
  }
  if (!c.take(",\"first_folder\":") || !path(out.first_folder) || !c.take(",\"sources\":{")) return std::nullopt;
  if (!c.take("}")) {
    do {
      // The writer's keys ascend, so each new one goes at the end; a repeated key keeps the later.
      SourceEntry e;
      if (!c.text(t)) return std::nullopt;
      const std::string_view key = t;
      if (!c.take(":{\"path\":") || !path(e.path) || !c.take(",\"photo\":") || !c.text(e.photo) ||
          !c.take(",\"digest\":") || !c.text(e.digest) || !c.take(",\"held\":"))
        return std::nullopt;
      if (c.take("true")) e.held = true;
      else if (!c.take("false")) return std::nullopt;
      if (!c.take(",\"available\":")) return std::nullopt;
      if (c.take("false")) e.available = false;
      else if (!c.take("true")) return std::nullopt;
      if (!c.take(",\"stamp\":")) return std::nullopt;
      if (!c.take("null")) {
        pexa_core::photo::FileStamp stamp;
        if (!pexa_store::scan::direct::stamp(c, stamp)) return std::nullopt;
        e.stamp = stamp;
      }
      if (!c.take("}")) return std::nullopt;
      if (!out.sources.empty() && std::prev(out.sources.end())->first < key)
        out.sources.emplace_hint(out.sources.end(), std::string(key), std::move(e));
      else
        out.sources.insert_or_assign(std::string(key), std::move(e));
    } while (c.take(","));
    if (!c.take("}")) return std::nullopt;
  }
  if (!c.take(",\"equivalents\":{")) return std::nullopt;
  if (!c.take("}")) {
    do {
      if (!c.text(t) || !c.take(":[")) return std::nullopt;
      std::set<std::string>& digests = out.equivalents[std::string(t)];
      if (!c.take("]")) {
        do {
          if (!c.text(t)) return std::nullopt;
          digests.emplace_hint(digests.end(), t);
        } while (c.take(","));
        if (!c.take("]")) return std::nullopt;
      }
    } while (c.take(","));
    if (!c.take("}")) return std::nullopt;
  }
  if (!c.take(",\"revision\":") || !c.u64(out.revision) || !c.take("}") || !c.done()) return std::nullopt;
  out.version = 1;
  return out;
}

pexa_core::Result<Catalog, std::string> parse_catalog(std::string_view text) {
  if (auto written = read_written_catalog(text)) return std::move(*written);
  return parse_catalog_generally(text);
}

pexa_core::Result<Catalog, std::string> parse_catalog_generally(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(parsed.error().text());
  const json::Value& v = parsed.value();
  if (const json::Value* version = v.is_object() ? v.find("version") : nullptr) {
    auto n = json::as_u32(*version);
    if (!n || n.value() != 1) return err(std::string(kUnrecognized));
  }
  Catalog c;
  std::uint32_t version = 0;
  auto roots = [&](const json::Value& x) {
    return json::read_array<std::filesystem::path>(x, "a sequence", [](const json::Value& e) { return path_from(e); });
  };
  auto sources = [&](const json::Value& x) -> json::Read<std::map<std::string, SourceEntry>> {
    if (!x.is_object()) return err(json::invalid_type(x, "a map"));
    std::map<std::string, SourceEntry> out;
    for (const auto& [key, e] : x.members) {
      auto entry = entry_from(e);
      if (!entry) return err(std::move(entry).error());
      out.insert_or_assign(key, std::move(entry).value());
    }
    return out;
  };
  auto equivalents = [&](const json::Value& x) -> json::Read<std::map<std::string, std::set<std::string>>> {
    if (!x.is_object()) return err(json::invalid_type(x, "a map"));
    std::map<std::string, std::set<std::string>> out;
    for (const auto& [photo, list] : x.members) {
      auto digests = json::read_array<std::string>(list, "a sequence", [](const json::Value& d) { return json::as_string(d); });
      if (!digests) return err(std::move(digests).error());
      out[photo].insert(digests.value().begin(), digests.value().end());
    }
    return out;
  };
  if (auto fault = json::read_fields(v, "struct Catalog",
                                     {json::req_u32("version", version), json::bind_required("roots", c.roots, roots),
                                      json::bind_required("first_folder", c.first_folder, path_from),
                                      json::bind_required("sources", c.sources, sources),
                                      json::bind_required("equivalents", c.equivalents, equivalents),
                                      json::req_u64("revision", c.revision)}))
    return err(fault->text());
  c.version = version;
  return c;
}

namespace {

// A job's readings and its commit read the catalog several times between two scans.
pexa_platform::StampedMemo<Catalog, std::string>& kept_catalogs() {
  static pexa_platform::StampedMemo<Catalog, std::string> kept;
  return kept;
}

}  // namespace

pexa_core::Result<std::shared_ptr<const Catalog>, std::string> read_catalog_kept(const std::filesystem::path& scan_dir,
                                                                                std::shared_ptr<const std::string>* read_bytes) {
  return kept_catalogs().read(
      scan_dir / kCatalogFile, parse_catalog,
      [] { return pexa_core::Result<std::shared_ptr<const Catalog>, std::string>(std::shared_ptr<const Catalog>{}); },
      [](const std::error_code& e) { return e.message(); }, read_bytes);
}

CatalogReadAhead::CatalogReadAhead(std::filesystem::path scan_dir, Then then)
    : then_(std::move(then)), thread_([this, dir = std::move(scan_dir)] { run(dir); }) {}

CatalogReadAhead::~CatalogReadAhead() { stop(); }

void CatalogReadAhead::stop() {
  {
    std::lock_guard hold(lock_);
    stopped_ = true;
  }
  stopping_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CatalogReadAhead::run(const std::filesystem::path& scan_dir) {
  const auto stamp = pexa_platform::stamp_of(scan_dir / kCatalogFile);
  if (!stamp) return;
  // A read vouched for by the stamp begins later than the file's last change by more than the
  // settling step (read_stamped); a millisecond more stands for the clocks' own steps.
  const std::int64_t settles_ns = stamp->changed_ns + pexa_platform::kStampSettle.count() + 1'000'000;
  {
    std::unique_lock hold(lock_);
    const auto left = std::chrono::nanoseconds(settles_ns - pexa_platform::file_clock_now_ns());
    if (stopping_.wait_for(hold, left, [this] { return stopped_; })) return;
  }
  // Whatever it answers, the reader who needs it reads again and is answered from what is kept.
  try {
    auto read = read_catalog_kept(scan_dir);
    if (then_ && read && *read) then_(std::move(*read));
  } catch (const std::bad_alloc&) {
    // Left to that reader as well.
  }
}

pexa_core::Result<std::optional<Catalog>, std::string> read_catalog(const std::filesystem::path& scan_dir) {
  auto kept = read_catalog_kept(scan_dir);
  if (!kept) return err(std::move(kept).error());
  if (!*kept) return std::optional<Catalog>{};
  return std::optional<Catalog>(**kept);
}

pexa_core::Result<Catalog, std::string> catalog_or_fresh(const std::filesystem::path& scan_dir,
                                                         const pexa_store::scan::ScanFile& record) {
  auto read = read_catalog(scan_dir);
  if (!read) return err(std::move(read).error());
  if (read.value()) return std::move(*read.value());
  return Catalog::fresh(record.folder);
}

std::optional<std::filesystem::path> naming_folder(const std::filesystem::path& scan_dir,
                                                   const std::filesystem::path& bound) {
  return naming_folder(read_catalog_kept(scan_dir), bound);
}

std::optional<std::filesystem::path> naming_folder(
    const pexa_core::Result<std::shared_ptr<const Catalog>, std::string>& read, const std::filesystem::path& bound) {
  if (!read || !*read || (*read)->any_root_is(bound)) return bound;
  const auto& roots = (*read)->roots;
  if (roots.empty()) return std::nullopt;
  return roots.front();
}

pexa_core::Status<std::string> write_catalog_bytes(const std::filesystem::path& scan_dir, std::string_view bytes) {
  const auto target = scan_dir / kCatalogFile;
  auto temporary = target;
  temporary += ".writing";
  if (auto w = pexa_platform::replace_file(target, bytes, {.temporary = temporary}); !w) return err(w.error().message());
  return pexa_core::Unit{};
}

pexa_core::Result<std::shared_ptr<const std::string>, std::string> write_catalog_text(const Catalog& catalog,
                                                                                 const std::filesystem::path& scan_dir) {
  std::error_code ec;
  std::filesystem::create_directories(scan_dir, ec);
  if (ec) return err(ec.message());
  // The record says the catalog is the job's list of folders; once it says so it is left alone (a
  // scan writes the catalog at every refresh, and each write of the record is flushed to disk).
  if (auto record = pexa_store::scan::read_scan_file(scan_dir); record && record->version != 2) {
    record->version = 2;
    if (auto w = pexa_store::scan::write_scan_file(scan_dir, *record); !w) return err(std::move(w).error());
  }
  auto bytes = catalog.serialize();
  if (!bytes) return err(std::move(bytes).error());
  auto written = std::make_shared<const std::string>(std::move(bytes).value());
  if (auto w = write_catalog_bytes(scan_dir, *written); !w) return err(std::move(w).error());
  return written;
}

void keep_written_catalog(const std::filesystem::path& scan_dir, std::shared_ptr<const std::string> written,
                          std::shared_ptr<const Catalog> catalog) {
  // Only version 1 reads back; any other is left for the reader to refuse.
  if (written && catalog && catalog->version == 1)
    kept_catalogs().keep((scan_dir / kCatalogFile).string(), std::nullopt, std::move(written), std::move(catalog));
}

pexa_core::Status<std::string> write_catalog(const Catalog& catalog, const std::filesystem::path& scan_dir) {
  // The copy kept for the next reader is made beside the text and its write, which only read the
  // catalog as well; a copy that could not be made leaves the next reader to read the file.
  std::shared_ptr<const Catalog> copy;
  std::jthread copying;
  if (catalog.version == 1) copying = std::jthread([&copy, &catalog] {
    try {
      copy = std::make_shared<const Catalog>(catalog);
    } catch (const std::bad_alloc&) {
    }
  });
  auto written = write_catalog_text(catalog, scan_dir);
  if (copying.joinable()) copying.join();
  if (!written) return err(std::move(written).error());
  keep_written_catalog(scan_dir, std::move(written).value(), std::move(copy));
  return pexa_core::Unit{};
}

}  // namespace pexa_scan::sources

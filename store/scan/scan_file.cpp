#include "store/scan/scan_file.hpp"

#include <system_error>

#include "core/json.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "store/scan/journal.hpp"

namespace pexa_store::scan {

namespace json = pexa_core::json;
using pexa_core::Overloaded;

namespace {

json::Read<Persisted> persisted_from(const json::Value& v) {
  Persisted::Scanning scanning;
  Persisted::Paused paused;
  Persisted::Scanned scanned;
  auto fields_of = [&](std::size_t arm) -> std::vector<json::Field> {
    switch (arm) {
      case 1:
        return {json::req_i64("started_at_ms", scanning.started_at_ms)};
      case 2:
        return {json::req_u32("done", paused.done), json::req_u32("of", paused.of)};
      case 3:
        return {json::req_i64("finished_at_ms", scanned.finished_at_ms)};
      default:
        return {};
    }
  };
  std::size_t arm = 0;
  if (auto e = json::read_arm(
          v, "state", "Persisted",
          {{"bound", "Bound"}, {"scanning", "Scanning"}, {"paused", "Paused"}, {"scanned", "Scanned"}}, fields_of,
          arm)) {
    return pexa_core::err(std::move(*e));
  }
  switch (arm) {
    case 1:
      return Persisted(scanning);
    case 2:
      return Persisted(paused);
    case 3:
      return Persisted(scanned);
    default:
      return Persisted(Persisted::Bound{});
  }
}

json::Read<ScanCounts> counts_from(const json::Value& v) {
  ScanCounts c;
  std::optional<std::uint32_t> unreadable;
  if (auto e = json::read_record(v, "struct ScanCounts",
                                 {json::req_u32("photos", c.photos), json::req_u32("skipped_backups", c.skipped_backups),
                                  json::req_u32("skipped_other", c.skipped_other),
                                  json::bind_optional("unreadable_dirs", unreadable, json::as_u32)})) {
    return pexa_core::err(std::move(*e));
  }
  c.unreadable_dirs = unreadable.value_or(0);
  return c;
}

json::Ordered state_json(const Persisted& p) {
  json::Ordered o = json::Ordered::object();
  std::visit(Overloaded{
                 [&](const Persisted::Bound&) { o["state"] = "bound"; },
                 [&](const Persisted::Scanning& a) {
                   o["state"] = "scanning";
                   o["started_at_ms"] = a.started_at_ms;
                 },
                 [&](const Persisted::Paused& a) {
                   o["state"] = "paused";
                   o["done"] = a.done;
                   o["of"] = a.of;
                 },
                 [&](const Persisted::Scanned& a) {
                   o["state"] = "scanned";
                   o["finished_at_ms"] = a.finished_at_ms;
                 },
             },
             p.arm);
  return o;
}

}  // namespace

ScanFile ScanFile::bound(std::filesystem::path folder, std::int64_t bound_at_ms) {
  ScanFile f;
  f.version = 2;
  f.folder = std::move(folder);
  f.bound_at_ms = bound_at_ms;
  f.state = Persisted::Bound{};
  f.first_scan = true;
  return f;
}

std::optional<ScanFile> parse_scan_file(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  ScanFile f;
  std::string folder;
  std::optional<bool> first_scan;
  if (auto e = json::read_record(*value, "struct ScanFile",
                                 {json::req_u32("version", f.version), json::req_string("folder", folder),
                                  json::req_i64("bound_at_ms", f.bound_at_ms),
                                  json::bind_required("state", f.state, persisted_from),
                                  json::bind_required("counts", f.counts, counts_from),
                                  json::opt_i64("first_scanned_at_ms", f.first_scanned_at_ms),
                                  json::opt_i64("held_finished_at_ms", f.held_finished_at_ms),
                                  json::bind_optional("first_scan", first_scan, json::as_bool)})) {
    return std::nullopt;
  }
  if (f.version != 1 && f.version != 2) return std::nullopt;
  f.folder = std::filesystem::path(folder);
  if (const auto* scanned = f.state.get<Persisted::Scanned>(); scanned && !f.first_scanned_at_ms) {
    f.first_scanned_at_ms = scanned->finished_at_ms;
  }
  f.first_scan = first_scan.value_or(false) && !f.first_scanned_at_ms;
  return f;
}

pexa_core::Result<std::string, std::string> scan_file_text(const ScanFile& record) {
  const std::string folder = record.folder.string();
  if (!pexa_core::text::is_valid_utf8(folder)) return pexa_core::err(std::string(kInvalidUtf8Path));
  const bool scanned = record.state.is<Persisted::Scanned>();
  json::Ordered o = json::Ordered::object();
  o["version"] = 2;  // whatever version the record was read with: this build wrote it
  o["folder"] = folder;
  o["bound_at_ms"] = record.bound_at_ms;
  o["state"] = state_json(record.state);
  o["counts"] = json::Ordered{{"photos", record.counts.photos},
                              {"skipped_backups", record.counts.skipped_backups},
                              {"skipped_other", record.counts.skipped_other},
                              {"unreadable_dirs", record.counts.unreadable_dirs}};
  if (record.first_scanned_at_ms) o["first_scanned_at_ms"] = *record.first_scanned_at_ms;
  if (record.held_finished_at_ms && !scanned) o["held_finished_at_ms"] = *record.held_finished_at_ms;
  if (record.first_scan && !scanned) o["first_scan"] = true;
  return json::pretty(o);
}

std::optional<ScanFile> read_scan_file(const std::filesystem::path& scan_dir) {
  auto text = pexa_platform::read_file(scan_dir / kScanFile);
  if (!text) return std::nullopt;
  return parse_scan_file(*text);
}

pexa_core::Status<std::string> write_scan_file(const std::filesystem::path& scan_dir, const ScanFile& record) {
  auto text = scan_file_text(record);
  if (!text) return pexa_core::err(std::move(text).error());
  std::error_code ec;
  std::filesystem::create_directories(scan_dir, ec);
  if (ec) return pexa_core::err(ec.message());
  const auto target = scan_dir / kScanFile;
  auto temporary = target;
  temporary += ".writing";
  if (auto w = pexa_platform::replace_file(target, *text, {.temporary = temporary}); !w) {
    return pexa_core::err(w.error().message());
  }
  return pexa_core::Unit{};
}

}  // namespace pexa_store::scan

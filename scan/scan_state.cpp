#include "scan/scan_state.hpp"

#include <array>

#include "scan/catalog.hpp"
#include "scan/last_scan.hpp"
#include "scan/passes.hpp"
#include "scan/paths.hpp"
#include "scan/sheet.hpp"

namespace pexa_scan {

namespace {

using pexa_core::json::Ordered;
using P = pexa_store::scan::Persisted;

std::optional<std::uint32_t> total_of(std::uint32_t of, std::uint32_t done) {
  if (of == 0 || of < done) return std::nullopt;
  return of;
}

ScanStateDto state_of(const std::filesystem::path& scan_dir, const std::optional<pexa_store::scan::ScanFile>& record,
                      const PhotoTable& table, bool running) {
  ScanStateDto s;
  if (!record) return s;
  // Counted from the table's rows in id order, hidden ones among them for the bodies.
  s.bodies = body_counts(table.readable);

  bool restorable = false;
  if (!std::holds_alternative<P::Scanned>(record->state.arm)) {
    if (auto held = last_scan::restorable(scan_dir, *record); held.ok()) {
      restorable = true;
      s.cancel_takes_off = held->cancel_takes_off;
    }
  }
  if (auto named = sources::naming_folder(scan_dir, record->folder)) s.folder = paths::display_text(*named);
  s.unreadable = unreadable_rows(table.shown);

  const std::uint32_t all = capped(table.all.size());
  const std::uint32_t total = record->counts.photos;
  if (running) {
    s.state.arm = ScanPhaseDto::Scanning{{all, total_of(total, all)}};
  } else if (std::holds_alternative<P::Bound>(record->state.arm)) {
    s.state.arm = ScanPhaseDto::Bound{};
  } else if (std::holds_alternative<P::Scanning>(record->state.arm)) {
    s.state.arm = ScanPhaseDto::Interrupted{{all, total_of(total, all)}};
  } else if (const auto* p = std::get_if<P::Paused>(&record->state.arm)) {
    s.state.arm = ScanPhaseDto::Paused{{p->done, total_of(p->of, p->done)}};
  } else {
    const auto& done = std::get<P::Scanned>(record->state.arm);
    s.state.arm = ScanPhaseDto::Scanned{capped(table.shown.size()), capped(body_counts(table.shown).size()),
                                        done.finished_at_ms};
  }
  s.skipped_backups = record->counts.skipped_backups;
  s.skipped_other = record->counts.skipped_other;
  s.unreadable_dirs = record->counts.unreadable_dirs;
  std::uint64_t full = 0;
  for (const auto* row : table.shown)
    if (const auto* m = std::get_if<pexa_core::photo::ThumbState::Made>(&row->thumb.arm);
        m && m->from == pexa_core::photo::ThumbFrom::FullDecode)
      ++full;
  s.tiles_from_full_decode = capped(full);
  s.kept = record->first_scanned_at_ms.has_value();
  s.cancelable =
      record->first_scan || (s.kept && (std::holds_alternative<P::Scanned>(record->state.arm) || restorable));
  return s;
}

Ordered progress(const ScanPhaseDto::Progress& p) {
  return Ordered{{"done", p.done}, {"of", p.of ? Ordered(*p.of) : Ordered(nullptr)}};
}

}  // namespace

std::string_view ScanPhaseDto::tag() const {
  static constexpr std::array<std::string_view, 6> tags = {"no-folder", "bound",       "scanning",
                                                           "paused",    "interrupted", "scanned"};
  return tags[arm.index()];
}

std::vector<UnreadableDto> unreadable_rows(const std::vector<const PhotoRow*>& rows) {
  std::vector<UnreadableDto> out;
  for (const auto* row : rows)
    if (!row->meta.ok()) out.push_back({row->id, row->container, row->meta.error()});
  return out;
}

ScanStateDto read_scan_state(const std::filesystem::path& scan_dir, bool running) {
  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return {};
  const auto table = read_photo_table(scan_dir);
  if (table.ok()) return state_of(scan_dir, record, **table, running);
  return state_of(scan_dir, record, PhotoTable{}, running);
}

ScanStateDto scan_state_of(const std::filesystem::path& scan_dir, const PhotoTable& table, bool running) {
  return state_of(scan_dir, pexa_store::scan::read_scan_file(scan_dir), table, running);
}

Ordered to_json(const UnreadableDto& u) {
  return Ordered{{"id", u.id}, {"container", pexa_core::photo::container_name(u.container)}, {"why", to_json(u.why)}};
}

Ordered to_json(const ScanPhaseDto& p) {
  Ordered o{{"phase", p.tag()}};
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_base_of_v<ScanPhaseDto::Progress, A>)
          o["detail"] = progress(a);
        else if constexpr (std::is_same_v<A, ScanPhaseDto::Scanned>)
          o["detail"] = Ordered{{"photos", a.photos}, {"bodies", a.bodies}, {"finishedAtMs", a.finished_at_ms}};
      },
      p.arm);
  return o;
}

Ordered to_json(const ScanStateDto& s) {
  Ordered bodies = Ordered::array();
  for (const auto& b : s.bodies) bodies.push_back(to_json(b));
  Ordered unreadable = Ordered::array();
  for (const auto& u : s.unreadable) unreadable.push_back(to_json(u));
  Ordered o = Ordered::object();
  o["folder"] = s.folder ? Ordered(*s.folder) : Ordered(nullptr);
  o["state"] = to_json(s.state);
  o["bodies"] = std::move(bodies);
  o["unreadable"] = std::move(unreadable);
  o["skippedBackups"] = s.skipped_backups;
  o["skippedOther"] = s.skipped_other;
  o["unreadableDirs"] = s.unreadable_dirs;
  o["tilesFromFullDecode"] = s.tiles_from_full_decode;
  o["kept"] = s.kept;
  o["cancelable"] = s.cancelable;
  o["cancelTakesOff"] = s.cancel_takes_off;
  return o;
}

}  // namespace pexa_scan

#include "scan/calibration_input.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/clock/saturate.hpp"
#include "photo/images.hpp"
#include "scan/held.hpp"
#include "scan/screens.hpp"
#include "scan/sheet.hpp"
#include "scan/source_of.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/screens.hpp"

namespace pexa_scan::calibration_input {

namespace {

namespace fs = std::filesystem;
using pexa_core::clock::sat_abs;
using pexa_core::clock::sat_add;
using pexa_core::clock::sat_sub;
using pexa_core::clock::zone_ms;
using pexa_store::scan::OperatorInput;
using pexa_store::scan::ScreenLine;
using Why = Refusal::Why;

constexpr std::int64_t kWindowMs = 900'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHalfTickMs = 500;

Refusal refusal(Why why, std::string text = {}) { return Refusal{why, std::move(text)}; }
Refusal not_kept(const std::error_code& e) { return refusal(Why::CouldNotBeKept, e.message()); }

std::int64_t day_of_ms(std::int64_t ms) { return ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0); }

Ordered refused(const Refusal& r) { return Ordered{{"outcome", "refused"}, {"detail", to_json(r)}}; }

Ordered unit(std::string_view outcome) { return Ordered{{"outcome", outcome}}; }

// The journals a step appends to all read (a missing one reads as empty).
bool journals_read(const fs::path& dir, bool screens_too) {
  return pexa_store::scan::read_inputs(dir).ok() && (!screens_too || pexa_store::scan::read_screens(dir).ok());
}

// The calibration read turned into the step's refusal, or the row.
std::variant<CalibrationRead::Read, Refusal> read_for_input(const fs::path& dir, const std::string& photo) {
  auto read = calibration_read(dir, photo);
  if (auto* r = std::get_if<CalibrationRead::Read>(&read.arm)) return std::move(*r);
  if (std::holds_alternative<CalibrationRead::NoFolder>(read.arm)) return refusal(Why::NoFolder);
  if (std::holds_alternative<CalibrationRead::NoSuchPhoto>(read.arm)) return refusal(Why::NoSuchPhoto);
  return refusal(Why::CouldNotBeRead);
}

// The table as a second read gives it, hidden photos included; empty where it will not read.
std::shared_ptr<const PhotoTable> table_again(const fs::path& dir) {
  auto table = read_photo_table(dir);
  return table.ok() ? std::move(*table) : std::make_shared<const PhotoTable>();
}

// One picked photo put through the harder reading and kept: its reading, or why nothing (or
// only the picked line) was kept.
using Picked = std::variant<std::optional<pexa_photo::screen::ScreenReading>, Refusal>;

Picked pick(const fs::path& dir, const pexa_store::scan::ScanFile& scan, const PhotoRow& row, std::int64_t at_ms,
            const Picker& picker) {
  const auto large = picker.large ? picker.large(dir, scan, row) : std::nullopt;
  if (!large) return refusal(Why::CouldNotBeRead);
  auto reading = picker.decode ? picker.decode(*large) : std::nullopt;
  std::optional<pexa_store::scan::PickedReading> decoded;
  if (reading) decoded = pexa_store::scan::PickedReading{reading->at_ms, reading->session};
  if (auto kept = pexa_store::scan::append_input(dir, OperatorInput::Picked{row.id, decoded, at_ms}); !kept)
    return not_kept(kept.error());
  if (auto kept = pexa_store::scan::append_screens(dir, pexa_photo::images::screen_seen_lines(row, reading, at_ms)); !kept)
    return not_kept(kept.error());
  return reading;
}

}  // namespace

std::string_view wire_name(Why w) {
  static constexpr std::array<std::string_view, 9> names = {
      "no-login",          "no-folder",    "no-such-photo", "could-not-be-read",       "could-not-be-kept",
      "a-scan-is-running", "zone-unknown", "not-a-time",    "not-a-phone-on-this-job"};
  return names[static_cast<std::size_t>(w)];
}

Ordered to_json(const Refusal& r) {
  Ordered o{{"refusal", wire_name(r.why)}};
  if (r.why == Why::CouldNotBeKept) o["why"] = r.text;
  return o;
}

Ordered to_json(const Tried& t) {
  if (const auto* d = std::get_if<Tried::Decoded>(&t.arm)) {
    return Ordered{{"outcome", "decoded"},
                   {"detail", Ordered{{"epochMs", d->epoch_ms},
                                      {"session", d->session},
                                      {"offsetMs", d->offset_ms ? Ordered(*d->offset_ms) : Ordered(nullptr)}}}};
  }
  if (std::holds_alternative<Tried::StillUndecoded>(t.arm)) return unit("still-undecoded");
  return refused(std::get<Refusal>(t.arm));
}

Ordered to_json(const ReadByEye& r) {
  if (const auto* k = std::get_if<ReadByEye::Kept>(&r.arm))
    return Ordered{{"outcome", "kept"}, {"detail", Ordered{{"offsetMs", k->offset_ms}}}};
  return refused(std::get<Refusal>(r.arm));
}

Ordered to_json(const Designated& d) {
  if (std::holds_alternative<Designated::Kept>(d.arm)) return unit("kept");
  return refused(std::get<Refusal>(d.arm));
}

Ordered to_json(const ScreenDismissed& d) {
  if (std::holds_alternative<ScreenDismissed::Kept>(d.arm)) return unit("kept");
  if (std::holds_alternative<ScreenDismissed::HoldsNothing>(d.arm)) return unit("holds-nothing");
  return refused(std::get<Refusal>(d.arm));
}

Ordered to_json(const SetPhotos& s) {
  const auto* set = std::get_if<SetPhotos::Set>(&s.arm);
  if (!set) return refused(std::get<Refusal>(s.arm));
  Ordered outcomes = Ordered::array();
  for (const auto& c : set->outcomes) {
    Ordered outcome;
    if (const auto* d = std::get_if<ChosenPhoto::Decoded>(&c.arm))
      outcome = Ordered{{"outcome", "decoded"}, {"detail", Ordered{{"epochMs", d->epoch_ms}, {"session", d->session}}}};
    else if (std::holds_alternative<ChosenPhoto::Designated>(c.arm))
      outcome = unit("designated");
    else if (std::holds_alternative<ChosenPhoto::Excluded>(c.arm))
      outcome = unit("excluded");
    else
      outcome = refused(std::get<Refusal>(c.arm));
    outcomes.push_back(Ordered{{"photo", c.photo}, {"outcome", std::move(outcome)}});
  }
  return Ordered{{"outcome", "set"}, {"detail", Ordered{{"outcomes", std::move(outcomes)}}}};
}

CalibrationRead calibration_read(const fs::path& scan_dir, const std::string& photo) {
  auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return {CalibrationRead::NoFolder{}};
  auto table = read_photo_table(scan_dir);
  if (!table.ok()) return {CalibrationRead::Unreadable{}};
  const auto row = (*table)->all.find(photo);
  if (row == (*table)->all.end()) return {CalibrationRead::NoSuchPhoto{}};
  return {CalibrationRead::Read{std::move(*scan), row->second}};
}

std::vector<PhotoRefDto> candidates(const fs::path& scan_dir, std::int64_t job, const std::string& body,
                                    std::int64_t at_ms, bool whole_day, std::string_view url_base) {
  auto table = read_photo_table(scan_dir);
  if (!table.ok()) return {};
  std::vector<const PhotoRow*> chosen;
  for (const auto& [id, row] : (*table)->all) {
    if (!row.meta.ok() || row.meta->body != body) continue;
    const std::int64_t shot = row.meta->shot_at_ms;
    const bool in = whole_day ? day_of_ms(shot) == day_of_ms(at_ms) : sat_abs(sat_sub(shot, at_ms)) <= kWindowMs;
    if (in) chosen.push_back(&row);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const PhotoRow* a, const PhotoRow* b) { return a->meta->shot_at_ms < b->meta->shot_at_ms; });
  std::vector<PhotoRefDto> out;
  out.reserve(chosen.size());
  for (const PhotoRow* row : chosen) out.push_back(photo_refs_of(url_base, job, *row, *row->meta));
  return out;
}

std::optional<std::int64_t> screen_offset(const pexa_store::scan::PhotoIndex& index, const DeviceJournals& journals,
                                          const std::string& photo, std::int64_t epoch_ms, const std::string& session) {
  const auto row = index.find(photo);
  if (row == index.end() || !row->second.meta.ok()) return std::nullopt;
  const auto phone = journals.sessions.find(session);
  if (phone == journals.sessions.end()) return std::nullopt;
  const std::int64_t mid = sat_add(epoch_ms, kHalfTickMs);
  std::int32_t zone = 0;
  const auto passes = records_of(journals.passes, phone->second);
  if (passes.empty()) {
    if (const auto z = journals.zones.find(phone->second); z != journals.zones.end()) zone = z->second;
  } else {
    const Pass* best = nullptr;
    std::int64_t best_d = 0;
    for (const auto& [i, p] : passes) {
      const std::int64_t d = sat_abs(sat_sub(p->at_ms, mid));
      if (!best || d < best_d) best = p, best_d = d;
    }
    zone = best->zone.value_or(0);
  }
  return sat_add(sat_add(sat_sub(epoch_ms, row->second.meta->shot_at_ms), kHalfTickMs), zone_ms(zone));
}

std::int64_t typed_offset(const TypedReading& reading) {
  return sat_add(sat_add(sat_sub(reading.window.screen_at_ms, reading.window.shot_at_ms), kHalfTickMs),
                 zone_ms(reading.zone_minutes));
}

Tried try_photo(const fs::path& scan_dir, const DeviceJournals& journals, const std::string& photo, std::int64_t at_ms,
                const Picker& picker) {
  auto read = read_for_input(scan_dir, photo);
  if (auto* r = std::get_if<Refusal>(&read)) return {std::move(*r)};
  if (!journals_read(scan_dir, true)) return {refusal(Why::CouldNotBeRead)};
  const auto& [scan, row] = std::get<CalibrationRead::Read>(read);
  auto picked = pick(scan_dir, scan, row, at_ms, picker);
  if (auto* r = std::get_if<Refusal>(&picked)) return {std::move(*r)};
  const auto& reading = std::get<0>(picked);
  if (!reading) return {Tried::StillUndecoded{}};
  const auto table = table_again(scan_dir);
  return {Tried::Decoded{reading->at_ms, reading->session,
                         screen_offset(table->all, journals, photo, reading->at_ms, reading->session)}};
}

ReadByEye read_by_eye(const fs::path& scan_dir, const DeviceJournals& journals, const std::string& photo,
                      const std::string& device, const std::string& hh_mm_ss, std::int64_t at_ms) {
  auto read = read_for_input(scan_dir, photo);
  if (auto* r = std::get_if<Refusal>(&read)) return {std::move(*r)};
  if (!journals_read(scan_dir, false)) return {refusal(Why::CouldNotBeRead)};
  // The index, sources and hidden record are read again for the placing; one that no longer reads
  // refuses, rather than reading as an index without the photo.
  auto table = read_photo_table(scan_dir);
  if (!table.ok()) return {refusal(Why::CouldNotBeRead)};
  const auto placed = typed_reading((*table)->all, journals, photo, device, hh_mm_ss);
  if (!placed.ok()) {
    switch (placed.error()) {
      case InputRefusal::NoSuchPhoto: return {refusal(Why::NoSuchPhoto)};
      case InputRefusal::CouldNotBeRead: return {refusal(Why::CouldNotBeRead)};
      case InputRefusal::NotAPhoneOnThisJob: return {refusal(Why::NotAPhoneOnThisJob)};
      case InputRefusal::NotATime: return {refusal(Why::NotATime)};
      case InputRefusal::ZoneUnknown: return {refusal(Why::ZoneUnknown)};
    }
  }
  if (auto kept = pexa_store::scan::append_input(scan_dir, OperatorInput::Typed{photo, device, hh_mm_ss, at_ms}); !kept)
    return {not_kept(kept.error())};
  return {ReadByEye::Kept{typed_offset(*placed)}};
}

Designated designate(const fs::path& scan_dir, const std::string& photo, std::int64_t at_ms) {
  auto read = read_for_input(scan_dir, photo);
  if (auto* r = std::get_if<Refusal>(&read)) return {std::move(*r)};
  if (!journals_read(scan_dir, false)) return {refusal(Why::CouldNotBeRead)};
  if (auto kept = pexa_store::scan::append_input(scan_dir, OperatorInput::Designated{photo, at_ms}); !kept)
    return {not_kept(kept.error())};
  return {Designated::Kept{}};
}

ScreenDismissed dismiss_screen(const fs::path& scan_dir, const DeviceJournals& journals, const std::string& session,
                               std::int64_t at_ms) {
  if (!pexa_store::scan::read_scan_file(scan_dir)) return {refusal(Why::NoFolder)};
  auto table = read_photo_table(scan_dir);
  auto inputs = pexa_store::scan::read_inputs(scan_dir);
  auto screens = pexa_store::scan::read_screens(scan_dir);
  if (!table.ok() || !inputs.ok() || !screens.ok()) return {refusal(Why::CouldNotBeRead)};
  const auto held = held_screens((*table)->all, *inputs, *screens, journals);
  if (!held.by_session.contains(session)) return {ScreenDismissed::HoldsNothing{}};
  if (auto kept = pexa_store::scan::append_screens(scan_dir, {ScreenLine::Dismissed{session, at_ms}}); !kept)
    return {not_kept(kept.error())};
  return {ScreenDismissed::Kept{}};
}

std::optional<std::size_t> named_pass(const std::vector<Pass>& passes, const std::string& device,
                                      std::int64_t display_at_ms) {
  for (std::size_t i = 0; i < passes.size(); ++i)
    if (passes[i].device == device && display_ms(passes[i].at_ms, passes[i].zone) == display_at_ms) return i;
  return std::nullopt;
}

std::vector<std::string> standing_choice(const pexa_store::scan::PhotoIndex& index, const ClockEvidence& evidence,
                                         const std::vector<Pass>& passes, const std::string& body,
                                         std::optional<std::size_t> pass) {
  std::set<std::string> out;
  for (const auto& w : evidence.windows)
    if (w.body == body && window_midpoint(passes, w) == pass) out.insert(w.photo);
  for (const auto& photo : evidence.designated) {
    const auto row = index.find(photo);
    if (row == index.end() || !row->second.meta.ok() || row->second.meta->body != body) continue;
    if (nearest_by_time(passes, row->second.meta->shot_at_ms) == pass) out.insert(photo);
  }
  return {out.begin(), out.end()};
}

SetPhotos set_photos(const fs::path& scan_dir, const DeviceJournals& journals, const SetRequest& request,
                     std::int64_t at_ms, const Picker& picker) {
  auto scan = pexa_store::scan::read_scan_file(scan_dir);
  if (!scan) return {refusal(Why::NoFolder)};
  auto table = read_photo_table(scan_dir);
  auto inputs = pexa_store::scan::read_inputs(scan_dir);
  if (!table.ok() || !inputs.ok() || !pexa_store::scan::read_screens(scan_dir).ok()) return {refusal(Why::CouldNotBeRead)};

  const auto evidence = clock_evidence((*table)->all, *inputs, journals);
  const auto pass = named_pass(journals.passes, request.device, request.pass_at_ms);
  const auto standing = standing_choice((*table)->all, evidence, journals.passes, request.body, pass);
  const std::set<std::string> stands(standing.begin(), standing.end());

  SetPhotos::Set set;
  std::set<std::string> asked;
  for (const auto& photo : request.photos) {
    if (!asked.insert(photo).second || stands.contains(photo)) continue;
    ChosenPhoto chosen{photo, ChosenPhoto::Designated{}};
    const auto row = (*table)->all.find(photo);
    if (row == (*table)->all.end()) {
      chosen.arm = refusal(Why::NoSuchPhoto);
    } else {
      auto picked = pick(scan_dir, *scan, row->second, at_ms, picker);
      if (auto* r = std::get_if<Refusal>(&picked))
        chosen.arm = std::move(*r);
      else if (const auto& reading = std::get<0>(picked))
        chosen.arm = ChosenPhoto::Decoded{reading->at_ms, reading->session};
    }
    set.outcomes.push_back(std::move(chosen));
  }
  for (const auto& photo : standing) {
    if (asked.contains(photo)) continue;
    ChosenPhoto chosen{photo, ChosenPhoto::Excluded{}};
    if (auto kept = pexa_store::scan::append_input(scan_dir, OperatorInput::Excluded{photo, at_ms}); !kept)
      chosen.arm = not_kept(kept.error());
    set.outcomes.push_back(std::move(chosen));
  }
  return {std::move(set)};
}

Picker disk_picker(std::shared_ptr<const pexa_photo::PhotoReader> reader, ledgers::Ledgers ledgers) {
  Picker p;
  if (!reader) return p;
  p.large = [reader, ledgers = std::move(ledgers)](const fs::path& dir, const pexa_store::scan::ScanFile& scan,
                                                   const PhotoRow& row) {
    pexa_photo::images::JobFiles files;
    files.source_of = [&](const std::string& photo) -> std::optional<fs::path> {
      auto file = sources::source_of(dir, scan, photo);
      if (!file) return std::nullopt;
      return std::move(file).value();
    };
    files.same_file = [&](const fs::path& file, const PhotoRow& r) { return sources::same_file(dir, file, r, ledgers); };
    return pexa_photo::images::make_large(dir, files, row, *reader);
  };
  p.decode = [reader](std::string_view large) { return reader->decode_screen_hard(large); };
  return p;
}

}  // namespace pexa_scan::calibration_input

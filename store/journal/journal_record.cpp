#include "store/journal/journal_record.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace pexa_store {

namespace json = pexa_core::json;
using json::Value;

namespace {

constexpr std::string_view kNames[] = {"header", "event", "clock_sample", "calibration_mark", "roster_load",
                                       "studio_resolution"};
constexpr std::string_view kMarkClockMembers[] = {"wall_offset_minutes", "monotonic_ms", "boot_id"};

// True when a member name other than those in `except` stands twice in the object.
bool has_repeated_member(const Value& v, std::initializer_list<std::string_view> except = {}) {
  std::set<std::string_view> seen;
  for (const auto& [name, value] : v.members) {
    if (std::find(except.begin(), except.end(), name) != except.end()) continue;
    if (!seen.insert(name).second) return true;
  }
  return false;
}

// A signed 32-bit member that may be missing or null.
json::Field opt_i32(std::string_view name, std::optional<std::int32_t>& out) {
  return json::Field{name,
                     [&out](const Value& v) -> std::optional<json::Error> {
                       if (v.is_null()) {
                         out.reset();
                         return std::nullopt;
                       }
                       auto r = json::as_i32(v);
                       if (!r) return std::move(r).error();
                       out = *r;
                       return std::nullopt;
                     },
                     false};
}

const json::ObjectRules kSkipTag{.deny_unknown = false, .skip = {"record"}};

std::optional<Record> read_header(const Value& v) {
  Header h;
  if (json::read_fields(v, "struct Header",
                        {json::req_string("format", h.format), json::req_u32("version", h.version),
                         json::req_i64("job_id", h.job_id), json::req_i64("studio_id", h.studio_id),
                         json::req_string("device_id", h.device_id), json::req_string("actor_id", h.actor_id)},
                        kSkipTag))
    return std::nullopt;
  return Record{std::move(h)};
}

std::optional<Record> read_clock_sample(const Value& v) {
  ClockSample s;
  if (json::read_fields(v, "struct ClockSample",
                        {json::req_string("device_id", s.device_id), json::req_i64("at_ms", s.at_ms),
                         opt_i32("wall_offset_minutes", s.wall_offset_minutes),
                         json::req_u64("monotonic_ms", s.monotonic_ms), json::req_string("boot_id", s.boot_id)},
                        kSkipTag))
    return std::nullopt;
  return Record{std::move(s)};
}

// The clock part when its three members each stand once and read; nothing otherwise.
std::optional<MarkClock> read_mark_clock(const Value& v) {
  const Value* found[3] = {nullptr, nullptr, nullptr};
  for (const auto& [name, value] : v.members) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (name != kMarkClockMembers[i]) continue;
      if (found[i] != nullptr) return std::nullopt;
      found[i] = &value;
    }
  }
  if (!found[0] || !found[1] || !found[2]) return std::nullopt;
  auto offset = json::as_i32(*found[0]);
  auto mono = json::as_u64(*found[1]);
  auto boot = json::as_string(*found[2]);
  if (!offset || !mono || !boot) return std::nullopt;
  return MarkClock{*offset, *mono, std::move(boot).value()};
}

std::optional<Record> read_calibration_mark(const Value& v) {
  CalibrationMark m;
  json::ObjectRules rules{.deny_unknown = false, .skip = {"record", "wall_offset_minutes", "monotonic_ms", "boot_id"}};
  if (json::read_fields(v, "struct CalibrationMark",
                        {json::req_string("device_id", m.device_id), json::req_i64("at_ms", m.at_ms)}, rules))
    return std::nullopt;
  m.clock = read_mark_clock(v);
  return Record{std::move(m)};
}

std::optional<Record> read_roster_load(const Value& v) {
  RosterLoad l;
  json::Field digest{"digest", [&l](const Value& d) -> std::optional<json::Error> {
                       if (!d.is_object()) return json::invalid_type(d, "struct RosterDigest");
                       if (has_repeated_member(d)) return json::custom("repeated member", d);
                       return json::read_fields(d, "struct RosterDigest",
                                                {json::req_u32("subjects", l.digest.subjects),
                                                 json::req_u32("checksum", l.digest.checksum)});
                     }};
  if (json::read_fields(v, "struct RosterLoad",
                        {json::req_string("device_id", l.device_id), json::req_i64("at_ms", l.at_ms), digest},
                        kSkipTag))
    return std::nullopt;
  return Record{std::move(l)};
}

std::optional<Record> read_studio_resolution(const Value& v) {
  StudioResolution s;
  if (json::read_fields(v, "struct StudioResolution",
                        {json::req_string("device_id", s.device_id), json::req_i64("at_ms", s.at_ms),
                         json::req_i64("studio_id", s.studio_id)},
                        kSkipTag))
    return std::nullopt;
  return Record{std::move(s)};
}

}  // namespace

bool is_readable_framing(std::string_view format, std::uint32_t version) {
  return format == kJournalFormat &&
         std::find(std::begin(kReadableVersions), std::end(kReadableVersions), version) != std::end(kReadableVersions);
}

std::string_view Record::name() const { return kNames[arm.index()]; }

pexa_core::Result<std::string, std::string> record_json(const Record& r) {
  json::Ordered o = json::Ordered::object();
  o["record"] = std::string(r.name());
  std::visit(
      [&o](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Header>) {
          o["format"] = p.format;
          o["version"] = p.version;
          o["job_id"] = p.job_id;
          o["studio_id"] = p.studio_id;
          o["device_id"] = p.device_id;
          o["actor_id"] = p.actor_id;
        } else if constexpr (std::is_same_v<T, LogEvent>) {
          pexa_core::event::write_event_members(p, o);
        } else if constexpr (std::is_same_v<T, ClockSample>) {
          o["device_id"] = p.device_id;
          o["at_ms"] = p.at_ms;
          if (p.wall_offset_minutes) o["wall_offset_minutes"] = *p.wall_offset_minutes;
          o["monotonic_ms"] = p.monotonic_ms;
          o["boot_id"] = p.boot_id;
        } else if constexpr (std::is_same_v<T, CalibrationMark>) {
          o["device_id"] = p.device_id;
          o["at_ms"] = p.at_ms;
          if (p.clock) {
            o["wall_offset_minutes"] = p.clock->wall_offset_minutes;
            o["monotonic_ms"] = p.clock->monotonic_ms;
            o["boot_id"] = p.clock->boot_id;
          }
        } else if constexpr (std::is_same_v<T, RosterLoad>) {
          o["device_id"] = p.device_id;
          o["at_ms"] = p.at_ms;
          json::Ordered d = json::Ordered::object();
          d["subjects"] = p.digest.subjects;
          d["checksum"] = p.digest.checksum;
          o["digest"] = std::move(d);
        } else {
          static_assert(std::is_same_v<T, StudioResolution>);
          o["device_id"] = p.device_id;
          o["at_ms"] = p.at_ms;
          o["studio_id"] = p.studio_id;
        }
      },
      r.arm);
  auto text = json::checked_compact(o);
  if (!text) return pexa_core::err(text.error().text());
  return std::move(text).value();
}

std::optional<Record> read_record(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed) return std::nullopt;
  const Value& v = *parsed;
  auto tag = json::read_tag(v, "record", "struct Record");
  if (!tag) return std::nullopt;
  const auto* name = std::find(std::begin(kNames), std::end(kNames), *tag);
  if (name == std::end(kNames)) return std::nullopt;
  const auto index = static_cast<std::size_t>(name - std::begin(kNames));
  if (index == 3 ? has_repeated_member(v, {"wall_offset_minutes", "monotonic_ms", "boot_id"})
                 : has_repeated_member(v))
    return std::nullopt;
  switch (index) {
    case 0: return read_header(v);
    case 1: {
      auto e = pexa_core::event::event_from(v);
      if (!e) return std::nullopt;
      return Record{std::move(e).value()};
    }
    case 2: return read_clock_sample(v);
    case 3: return read_calibration_mark(v);
    case 4: return read_roster_load(v);
    default: return read_studio_resolution(v);
  }
}

}  // namespace pexa_store

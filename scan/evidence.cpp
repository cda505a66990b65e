#include "scan/evidence.hpp"

#include <algorithm>

#include "core/clock/saturate.hpp"

namespace pexa_scan {

namespace {

using pexa_core::clock::kMinMs;
using pexa_core::clock::sat_abs;
using pexa_core::clock::sat_add;
using pexa_core::clock::sat_sub;
using pexa_core::clock::zone_ms;
using pexa_core::photo::PhotoMeta;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHalfDayMs = 43'200'000;

const PhotoMeta* meta_of(const PhotoIndex& rows, const std::string& photo) {
  const auto it = rows.find(photo);
  return it != rows.end() && it->second.meta.ok() ? &*it->second.meta : nullptr;
}

struct Building {
  std::map<std::string, ReadingWindow> windows;
  std::set<std::string> designated;
  std::set<std::string> typed;
  ClockEvidence ev;
  void forget(const std::string& photo) {
    windows.erase(photo);
    designated.erase(photo);
    typed.erase(photo);
    ev.foreign.erase(photo);
  }
  // Files one decoded screen: a window where its session names a phone of the job, else foreign.
  void file_screen_reading(const std::string& photo, const PhotoMeta& meta, const std::string& session, std::int64_t epoch_ms,
            const DeviceJournals& journals) {
    if (const auto s = journals.sessions.find(session); s != journals.sessions.end()) {
      windows.insert_or_assign(photo, reading_window(photo, meta, s->second, epoch_ms));
      ev.foreign.erase(photo);
    } else {
      ev.foreign.insert_or_assign(photo, session);
    }
  }
};

}  // namespace

std::string_view refusal_word(InputRefusal r) {
  switch (r) {
    case InputRefusal::NoSuchPhoto: return "no-such-photo";
    case InputRefusal::CouldNotBeRead: return "could-not-be-read";
    case InputRefusal::NotAPhoneOnThisJob: return "not-a-phone-on-this-job";
    case InputRefusal::NotATime: return "not-a-time";
    case InputRefusal::ZoneUnknown: return "zone-unknown";
  }
  return "";
}

std::optional<std::int64_t> parse_typed_time(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  std::int64_t field[3];
  for (int i = 0; i < 3; ++i) {
    const char a = text[i * 3], b = text[i * 3 + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    field[i] = (a - '0') * 10 + (b - '0');
  }
  if (field[0] > 23 || field[1] > 59 || field[2] > 59) return std::nullopt;
  return field[0] * 3'600'000 + field[1] * 60'000 + field[2] * 1'000;
}

std::int64_t display_ms(std::int64_t utc_ms, std::optional<std::int32_t> zone) {
  return zone ? sat_add(utc_ms, zone_ms(*zone)) : utc_ms;
}

ReadingWindow reading_window(const std::string& photo, const PhotoMeta& meta, const std::string& device,
                             std::int64_t screen_at_ms) {
  return {photo, meta.body, device, meta.shot_at_ms, screen_at_ms, pexa_core::clock::kTickMs};
}

pexa_core::Result<TypedReading, InputRefusal> typed_reading(const PhotoIndex& rows, const DeviceJournals& journals,
                                                             const std::string& photo, const std::string& device,
                                                             std::string_view hh_mm_ss) {
  using pexa_core::err;
  const auto row = rows.find(photo);
  if (row == rows.end()) return err(InputRefusal::NoSuchPhoto);
  if (!row->second.meta.ok()) return err(InputRefusal::CouldNotBeRead);
  if (!journals.devices.contains(device)) return err(InputRefusal::NotAPhoneOnThisJob);
  const auto tod = parse_typed_time(hh_mm_ss);
  if (!tod) return err(InputRefusal::NotATime);

  const PhotoMeta& meta = *row->second.meta;
  const std::int64_t g = meta.shot_at_ms;
  std::int64_t day = g / kDayMs;
  if (g % kDayMs < 0) --day;
  std::int64_t start;
  if (__builtin_mul_overflow(day, kDayMs, &start)) start = kMinMs;
  std::int64_t t = sat_add(start, *tod);
  if (sat_sub(t, g) > kHalfDayMs)
    t = sat_sub(t, kDayMs);
  else if (sat_sub(g, t) > kHalfDayMs)
    t = sat_add(t, kDayMs);

  std::optional<std::int32_t> zone;
  if (const auto p = nearest_pass(journals.passes, device, t); p && journals.passes[*p].zone)
    zone = journals.passes[*p].zone;
  else if (const auto z = journals.zones.find(device); z != journals.zones.end())
    zone = z->second;
  if (!zone) return err(InputRefusal::ZoneUnknown);

  std::int64_t d = sat_sub(sat_sub(t, zone_ms(*zone)), g) % kDayMs;
  if (d > kHalfDayMs)
    d -= kDayMs;
  else if (d < -kHalfDayMs)
    d += kDayMs;
  return TypedReading{reading_window(photo, meta, device, sat_add(g, d)), *zone};
}

ClockEvidence clock_evidence(const PhotoIndex& rows, const std::vector<OperatorInput>& inputs,
                             const DeviceJournals& journals) {
  return clock_evidence(rows, screen_rows(rows), inputs, journals);
}

ClockEvidence clock_evidence(const PhotoIndex& rows, const ScreenRows& decoded, const std::vector<OperatorInput>& inputs,
                             const DeviceJournals& journals) {
  Building b;
  for (const auto& [id, row] : decoded) {
    const auto& code = std::get<pexa_core::photo::CodeState::Decoded>(row->code.arm);
    b.file_screen_reading(*id, *row->meta, code.session, code.epoch_ms, journals);
  }
  for (const auto& input : inputs) {
    std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          if constexpr (std::is_same_v<T, OperatorInput::Typed>) {
            auto r = typed_reading(rows, journals, in.photo, in.device, in.hh_mm_ss);
            if (!r.ok()) return;
            b.forget(in.photo);
            b.typed.insert(in.photo);
            b.windows.insert_or_assign(in.photo, std::move(r->window));
          } else if constexpr (std::is_same_v<T, OperatorInput::Picked>) {
            if (in.decoded) {
              const auto* meta = meta_of(rows, in.photo);
              if (!meta) return;
              b.forget(in.photo);
              b.file_screen_reading(in.photo, *meta, in.decoded->session, in.decoded->epoch_ms, journals);
            } else if (rows.contains(in.photo)) {
              b.forget(in.photo);
              b.designated.insert(in.photo);
            }
          } else if constexpr (std::is_same_v<T, OperatorInput::Designated>) {
            if (!rows.contains(in.photo)) return;
            b.forget(in.photo);
            b.designated.insert(in.photo);
          } else {
            b.forget(in.photo);
          }
        },
        input.arm);
  }
  ClockEvidence ev = std::move(b.ev);
  for (auto& [id, w] : b.windows) ev.windows.push_back(std::move(w));
  for (const auto& p : journals.passes) ev.passes.push_back({p.device, p.clock, p.at_ms});
  ev.clock_samples = journals.clock_samples;
  ev.designated.assign(b.designated.begin(), b.designated.end());
  ev.typed = std::move(b.typed);
  return ev;
}

std::vector<std::pair<std::size_t, const Pass*>> records_of(const std::vector<Pass>& passes, const std::string& device) {
  std::vector<std::pair<std::size_t, const Pass*>> out;
  for (std::size_t i = 0; i < passes.size(); ++i)
    if (passes[i].device == device) out.emplace_back(i, &passes[i]);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second->at_ms < b.second->at_ms; });
  return out;
}

std::optional<std::size_t> window_midpoint(const std::vector<Pass>& passes, const ReadingWindow& w) {
  const std::int64_t mid = pexa_core::clock::window_midpoint_ms(w);
  std::optional<std::size_t> best;
  std::int64_t best_d = 0;
  for (const auto& [i, p] : records_of(passes, w.device)) {
    const std::int64_t d = sat_abs(sat_sub(p->at_ms, mid));
    if (!best || d < best_d) best = i, best_d = d;
  }
  return best;
}

std::optional<std::size_t> nearest_pass(const std::vector<Pass>& passes, const std::string& device,
                                        std::int64_t display_at_ms) {
  std::optional<std::size_t> best;
  std::int64_t best_d = 0;
  for (const auto& [i, p] : records_of(passes, device)) {
    const std::int64_t d = sat_abs(sat_sub(display_ms(p->at_ms, p->zone), display_at_ms));
    if (!best || d < best_d) best = i, best_d = d;
  }
  return best;
}

std::optional<std::size_t> nearest_by_time(const std::vector<Pass>& passes, std::int64_t display_at_ms) {
  std::optional<std::size_t> best;
  std::int64_t best_d = 0;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const auto& p = passes[i];
    const std::int64_t d = sat_abs(sat_sub(display_ms(p.at_ms, p.zone), display_at_ms));
    if (best) {
      const auto& q = passes[*best];
      if (d > best_d || (d == best_d && (q.at_ms < p.at_ms || (q.at_ms == p.at_ms && q.device <= p.device)))) continue;
    }
    best = i, best_d = d;
  }
  return best;
}

}  // namespace pexa_scan

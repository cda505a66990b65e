#include "core/clock/calibrate.hpp"

#include <algorithm>

#include "core/clock/saturate.hpp"

namespace pexa_core::clock {

namespace {

struct Span {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool overflowed = false;
};

Span span_of(const ReadingWindow& w) {
  std::int64_t lo;
  if (__builtin_sub_overflow(w.screen_at_ms, w.shot_at_ms, &lo)) return {0, 0, true};
  return {lo, sat_add(lo, std::max<std::int64_t>(w.tick_ms, 1)), false};
}

struct TimelineEvent {
  enum class Kind : std::uint8_t { Moved, Restart, Pass };
  Kind kind = Kind::Pass;
  std::int64_t at_ms = 0;    // on the phone's clock
  std::int64_t wall_ms = 0;  // clock events: the sample's wall instant
  std::int64_t moved_ms = 0;
  std::size_t resolution = 0;
  bool is_clock() const { return kind != Kind::Pass; }
};

// The clock events of one phone's samples, in sample order.
std::vector<TimelineEvent> clock_events(const std::vector<ClockSample>& samples, const std::string& device) {
  std::vector<TimelineEvent> out;
  const ClockSample* prev = nullptr;
  std::int64_t acc = 0;
  for (const auto& cur : samples) {
    if (cur.device_id != device) continue;
    if (prev) {
      const std::int64_t drift = sat_sub(sat_sub(cur.at_ms, prev->at_ms), signed_diff(cur.monotonic_ms, prev->monotonic_ms));
      if (cur.boot_id != prev->boot_id) {
        acc = 0;
        if (cur.monotonic_ms <= prev->monotonic_ms || sat_abs(drift) >= kClockMoveMs)
          out.push_back({TimelineEvent::Kind::Restart, cur.at_ms, cur.at_ms, 0, 0});
      } else {
        std::optional<std::int64_t> moved;
        if (sat_abs(drift) >= kClockMoveMs) {
          moved = drift;
        } else {
          acc = sat_add(acc, drift);
          if (sat_abs(acc) >= kClockMoveMs) moved = acc;
        }
        if (moved) {
          out.push_back({TimelineEvent::Kind::Moved, sat_sub(cur.at_ms, *moved), cur.at_ms, *moved, 0});
          acc = 0;
        }
      }
    }
    prev = &cur;
  }
  return out;
}

void push_entry(std::vector<OffsetEntry>& entries, OffsetEntry e) {
  if (!entries.empty() && entries.back().from_ms == e.from_ms)
    entries.back() = std::move(e);
  else
    entries.push_back(std::move(e));
}

std::vector<OffsetEntry> body_entries(const std::vector<const ReadingWindow*>& windows, const std::string& phone,
                                      const ClockEvidence& ev) {
  std::vector<std::int64_t> passes;
  for (const auto& p : ev.passes)
    if (p.device == phone) passes.push_back(p.at_ms);
  std::stable_sort(passes.begin(), passes.end());

  std::vector<std::vector<const ReadingWindow*>> groups(std::max<std::size_t>(passes.size(), 1));
  for (const auto* w : windows) {
    std::size_t g = 0;
    if (passes.size() > 1) {
      const std::int64_t mid = window_midpoint_ms(*w);
      std::int64_t best = kMaxMs;
      for (std::size_t i = 0; i < passes.size(); ++i) {
        const std::int64_t d = sat_abs(sat_sub(passes[i], mid));
        if (d < best) best = d, g = i;
      }
    }
    groups[g].push_back(w);
  }
  std::vector<PassResolution> res;
  for (const auto& g : groups)
    if (!g.empty()) res.push_back(resolve_pass(g));
  std::stable_sort(res.begin(), res.end(),
                   [](const PassResolution& a, const PassResolution& b) { return a.earliest_ms < b.earliest_ms; });

  std::vector<OffsetEntry> entries;
  const auto first = std::find_if(res.begin(), res.end(), [](const PassResolution& r) { return r.found(); });
  if (first == res.end()) {
    for (auto& r : res)
      entries.push_back({std::nullopt, std::nullopt, {OffsetSource::Kind::Contradicted, 0}, std::move(r.photos), r.earliest_ms});
    return entries;
  }
  const std::int64_t offset0 = *first->offset_ms;
  const std::int64_t first_at = sat_add(first->earliest_ms, offset0);

  std::vector<TimelineEvent> timeline = clock_events(ev.clock_samples, phone);
  for (std::size_t i = 0; i < res.size(); ++i)
    timeline.push_back(
        {TimelineEvent::Kind::Pass, sat_add(res[i].earliest_ms, res[i].offset_ms.value_or(offset0)), 0, 0, i});
  std::stable_sort(timeline.begin(), timeline.end(), [](const TimelineEvent& a, const TimelineEvent& b) {
    if (a.at_ms != b.at_ms) return a.at_ms < b.at_ms;
    return a.is_clock() && !b.is_clock();
  });

  for (const auto& e : timeline) {
    if (!e.is_clock()) {
      auto& r = res[e.resolution];
      const OffsetSource src{r.found() ? OffsetSource::Kind::Found : OffsetSource::Kind::Contradicted, 0};
      push_entry(entries, {r.offset_ms, r.window_ms, src, r.photos, r.earliest_ms});
      continue;
    }
    if (entries.empty() || !entries.back().offset_ms || e.at_ms <= first_at) continue;
    const std::int64_t current = *entries.back().offset_ms;
    if (e.kind == TimelineEvent::Kind::Moved) {
      const std::int64_t next = sat_add(current, e.moved_ms);
      push_entry(entries, {next, entries.back().window_ms, {OffsetSource::Kind::PhoneClockMoved, e.moved_ms}, {},
                           sat_sub(e.wall_ms, next)});
    } else {
      push_entry(entries,
                 {std::nullopt, std::nullopt, {OffsetSource::Kind::PhoneRestarted, 0}, {}, sat_sub(e.wall_ms, current)});
    }
  }
  return entries;
}

}  // namespace

std::int64_t window_midpoint_ms(const ReadingWindow& w) {
  const Span s = span_of(w);
  if (s.overflowed) return w.shot_at_ms;
  return sat_add(sat_add(w.shot_at_ms, s.lo), sat_sub(s.hi, s.lo) / 2);
}

PassResolution resolve_pass(std::span<const ReadingWindow* const> windows) {
  PassResolution r;
  std::int64_t lo = kMinMs, hi = kMaxMs;
  r.earliest_ms = kMaxMs;
  for (const auto* w : windows) {
    const Span s = span_of(*w);
    lo = std::max(lo, s.lo);
    hi = std::min(hi, s.hi);
    r.earliest_ms = std::min(r.earliest_ms, w->shot_at_ms);
    r.photos.push_back(w->photo);
  }
  std::sort(r.photos.begin(), r.photos.end());
  if (lo < hi) {
    r.window_ms = sat_sub(hi, lo);
    r.offset_ms = sat_add(lo, *r.window_ms / 2);
  }
  return r;
}

Result<Calibration, ClockError> calibrate(const ClockEvidence& evidence) {
  std::map<std::string, std::vector<const ReadingWindow*>> by_body;
  for (const auto& w : evidence.windows) by_body[w.body].push_back(&w);

  Calibration cal;
  for (const auto& [body, windows] : by_body) {
    std::set<std::string> phones;
    for (const auto* w : windows) phones.insert(w->device);
    if (phones.size() > 1) return err(ClockError{body, {phones.begin(), phones.end()}});
    const std::string& phone = *phones.begin();
    cal.records.push_back({body, phone, body_entries(windows, phone, evidence)});
  }
  std::set<std::string> photos(evidence.designated.begin(), evidence.designated.end());
  for (const auto& w : evidence.windows) photos.insert(w.photo);
  cal.photos.assign(photos.begin(), photos.end());
  return cal;
}

}  // namespace pexa_core::clock

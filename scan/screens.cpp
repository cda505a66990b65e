#include "scan/screens.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "scan/thumb_key.hpp"
#include "store/scan/screens.hpp"

namespace pexa_scan {

using pexa_core::photo::CodeState;
using pexa_store::scan::PhotoIndex;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::int64_t day_of(std::int64_t t) { return t / kDayMs - (t % kDayMs < 0 ? 1 : 0); }

std::uint64_t distance(std::int64_t a, std::int64_t b) {
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

std::int64_t display_of(const PassInstant& p) {
  if (!p.zone_minutes) return p.at_ms;
  return saturating_add(p.at_ms, std::int64_t{*p.zone_minutes} * 60'000);
}

}  // namespace

std::vector<Reading> pass_readings(const PhotoIndex& index, const std::string& body, std::int64_t at_ms) {
  std::vector<Reading> out;
  for (const auto& [id, row] : index) {
    if (!row.meta.ok() || row.meta.value().body != body) continue;
    const std::uint64_t d = distance(row.meta.value().shot_at_ms, at_ms);
    if (d <= static_cast<std::uint64_t>(kScreenWindowMs)) out.push_back({&row, d, &row.meta.value()});
  }
  std::stable_sort(out.begin(), out.end(), [](const Reading& a, const Reading& b) { return a.distance_ms < b.distance_ms; });
  return out;
}

std::set<std::string> screen_candidates(const PhotoIndex& index, const std::vector<PassInstant>& passes) {
  std::set<std::int64_t> pass_days;
  for (const auto& p : passes) pass_days.insert(day_of(display_of(p)));
  std::map<std::pair<std::string, std::int64_t>, std::vector<std::pair<std::int64_t, std::string>>> groups;
  std::set<std::string> bodies;
  for (const auto& [id, row] : index) {
    if (!row.meta.ok()) continue;
    const auto& m = row.meta.value();
    bodies.insert(m.body);
    if (const auto day = day_of(m.shot_at_ms); !pass_days.contains(day)) groups[{m.body, day}].emplace_back(m.shot_at_ms, id);
  }
  std::set<std::string> out;
  for (auto& [group, members] : groups) {
    std::sort(members.begin(), members.end());
    for (std::size_t i = 0; i < members.size() && i < kFirstPerDay; ++i) out.insert(members[i].second);
  }
  for (const auto& p : passes) {
    const std::int64_t t = display_of(p);
    for (const auto& body : bodies)
      for (std::int64_t shift : {std::int64_t{0}, std::int64_t{-3'600'000}, std::int64_t{3'600'000}}) {
        const auto near = pass_readings(index, body, saturating_add(t, shift));
        for (std::size_t i = 0; i < near.size() && i < kNearestPerPass; ++i) out.insert(near[i].row->id);
      }
  }
  return out;
}

pexa_core::Result<std::optional<std::string>, std::string> reconcile_screens(const std::filesystem::path& scan_dir,
                                                                             const PhotoIndex& index, std::int64_t at_ms) {
  using pexa_store::scan::ScreenLine;
  std::optional<std::string> note;
  std::set<std::pair<std::string, std::string>> seen;
  if (auto lines = pexa_store::scan::read_screens(scan_dir)) {
    for (const auto& l : *lines)
      if (const auto* s = std::get_if<ScreenLine::Seen>(&l.arm)) seen.emplace(s->session, s->body);
  } else {
    note = "screens.jsonl: " + lines.error().text();
  }
  std::map<std::pair<std::string, std::string>, std::int64_t> fresh;
  for (const auto& [id, row] : index) {
    const auto* decoded = row.code.get<CodeState::Decoded>();
    if (!row.meta.ok() || !decoded) continue;
    std::pair<std::string, std::string> pair{decoded->session, row.meta.value().body};
    if (seen.contains(pair)) continue;
    auto [it, added] = fresh.try_emplace(std::move(pair), row.meta.value().shot_at_ms);
    it->second = std::min(it->second, row.meta.value().shot_at_ms);
  }
  std::vector<ScreenLine> lines;
  for (const auto& [pair, shot] : fresh) lines.push_back(ScreenLine::Seen{pair.first, pair.second, shot, at_ms});
  if (auto a = pexa_store::scan::append_screens(scan_dir, lines); !a) return pexa_core::err(a.error().message());
  return note;
}

PhotoRefDto photo_refs_of(std::string_view url_base, std::int64_t job, const pexa_store::scan::PhotoRow& row,
                          const pexa_core::photo::PhotoMeta& meta) {
  const std::string key = thumb_key(row);
  return {row.id, thumb_url(url_base, job, key, ImageKind::Tile), thumb_url(url_base, job, key, ImageKind::Thumbnail),
          meta.body, meta.model, meta.shot_at_ms};
}

}  // namespace pexa_scan

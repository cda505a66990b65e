#include "scan/screens.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

#include "scan/thumb_key.hpp"
#include "store/scan/screens.hpp"

namespace pexa_scan {

using pexa_core::photo::CodeState;
using pexa_store::scan::PhotoIndex;
using pexa_store::scan::PhotoRow;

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

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kShiftPenaltyMs = 900'000;
constexpr std::int64_t kFarthestShift = 14;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

std::uint64_t saturating_plus(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// How far a photo `delta` ms from a pass lies from the search: its distance from the pass, or from
// the pass shifted by a whole number of hours (1 to 14, either way) plus 15 minutes, whichever is less.
std::uint64_t rank_from_pass(std::int64_t delta) {
  const std::uint64_t plain = distance(delta, 0);
  std::int64_t k = delta / kHourMs;
  if (delta % kHourMs > kHourMs / 2) ++k;
  else if (delta % kHourMs < -kHourMs / 2) --k;
  if (k == 0) k = delta < 0 ? -1 : 1;
  k = std::clamp(k, -kFarthestShift, kFarthestShift);
  return std::min(plain, saturating_plus(distance(delta, k * kHourMs), kShiftPenaltyMs));
}

struct Ranked {
  std::uint64_t rank = 0;
  const PhotoRow* row = nullptr;
  bool operator<(const Ranked& o) const { return rank != o.rank ? rank < o.rank : row->id < o.row->id; }
};

// One search's walk: up to `kFurtherBatch` unread photos, nearest first, or none once it walked
// its share. Screens already read answer other passes and are walked past.
std::vector<std::string> walk(std::vector<Ranked>& order, const std::set<std::string>& first,
                              const std::function<bool(const PhotoRow&)>& can_read) {
  std::sort(order.begin(), order.end());
  std::vector<std::string> picked;
  std::size_t walked = 0;
  for (const auto& r : order) {
    if (!first.contains(r.row->id) && walked++ == kFurtherPerSearch) break;
    if (r.row->code.is<CodeState::NotACandidate>() && can_read(*r.row)) {
      picked.push_back(r.row->id);
      if (picked.size() == kFurtherBatch) break;
    }
  }
  return picked;
}

// A phone's passes by session, each sorted by instant.
std::map<std::string, std::vector<std::int64_t>> passes_by_session(const std::vector<PassInstant>& passes) {
  std::map<std::string, std::vector<std::int64_t>> out;
  for (const auto& p : passes)
    if (p.session) out[*p.session].push_back(p.at_ms);
  for (auto& [session, at] : out) std::stable_sort(at.begin(), at.end());
  return out;
}

// The pass a screen showing `epoch_ms` belongs to: its phone's pass nearest that instant, the
// earlier on a tie; none for a phone without a pass.
std::optional<std::int64_t> pass_of(const std::vector<std::int64_t>* own, std::int64_t epoch_ms) {
  if (!own || own->empty()) return std::nullopt;
  std::int64_t best = own->front();
  for (const auto at : *own)
    if (distance(at, epoch_ms) < distance(best, epoch_ms)) best = at;
  return best;
}

}  // namespace

std::vector<FurtherSearch> further_screen_searches(const PhotoIndex& index, const std::vector<PassInstant>& passes,
                                                   const std::set<std::string>& first,
                                                   const std::function<bool(const PhotoRow&)>& can_read) {
  std::vector<FurtherSearch> out;
  if (passes.empty()) return out;
  const auto own_of = passes_by_session(passes);
  const auto add = [&](FurtherSearch s, std::vector<Ranked>& order) {
    s.batch = walk(order, first, can_read);
    if (!s.batch.empty()) out.push_back(std::move(s));
  };
  // Each body's readable rows by shutter instant, and its screens.
  std::map<std::string, std::vector<std::pair<std::int64_t, const PhotoRow*>>> rows_of;
  std::map<std::string, std::vector<const PhotoRow*>> screens_of;
  for (const auto& [id, row] : index) {
    if (!row.meta.ok()) continue;
    const auto& m = row.meta.value();
    rows_of[m.body].emplace_back(m.shot_at_ms, &row);
    if (row.code.is<CodeState::Decoded>()) screens_of[m.body].push_back(&row);
  }
  for (auto& [body, rows] : rows_of) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto screens = screens_of.find(body);
    if (screens == screens_of.end()) {
      // No screen at all: one search per day of a pass, over the photos that pass ranks first.
      std::map<std::int64_t, std::vector<Ranked>> days;
      for (const auto& [shot, row] : rows) {
        std::optional<std::pair<std::uint64_t, std::int64_t>> best;
        for (const auto& p : passes) {
          const std::int64_t t = display_of(p);
          if (distance(shot, t) > static_cast<std::uint64_t>(kFurtherFromPassMs)) continue;
          const std::uint64_t rank = rank_from_pass(saturating_sub(shot, t));
          if (!best || rank < best->first) best = {rank, day_of(t)};
        }
        if (best) days[best->second].push_back({best->first, row});
      }
      for (auto& [day, order] : days) add({body, std::nullopt, std::nullopt, {}}, order);
      continue;
    }
    // Screens of a phone: every pass of that phone that none of them belongs to.
    std::map<std::string, std::vector<const PhotoRow*>> by_session;
    for (const PhotoRow* s : screens->second) by_session[s->code.get<CodeState::Decoded>()->session].push_back(s);
    for (const auto& [session, shown] : by_session) {
      const auto own = own_of.find(session);
      if (own == own_of.end()) continue;
      std::set<std::int64_t> met;
      for (const PhotoRow* s : shown) met.insert(*pass_of(&own->second, s->code.get<CodeState::Decoded>()->epoch_ms));
      for (const std::int64_t pass : own->second) {
        if (met.contains(pass)) continue;
        // Where the body's clock stood at the pass, by its screen nearest the pass.
        const PhotoRow* by = shown.front();
        for (const PhotoRow* s : shown)
          if (distance(s->code.get<CodeState::Decoded>()->epoch_ms, pass) <
              distance(by->code.get<CodeState::Decoded>()->epoch_ms, pass))
            by = s;
        const std::int64_t offset = saturating_sub(by->code.get<CodeState::Decoded>()->epoch_ms, by->meta.value().shot_at_ms);
        const std::int64_t at = saturating_sub(pass, offset);
        const auto from = std::lower_bound(rows.begin(), rows.end(), saturating_sub(at, kFurtherAroundPassMs),
                                           [](const auto& r, std::int64_t t) { return r.first < t; });
        std::vector<Ranked> order;
        bool shot_then = false;
        for (auto r = from; r != rows.end(); ++r) {
          const std::uint64_t d = distance(r->first, at);
          if (d > static_cast<std::uint64_t>(kFurtherAroundPassMs)) break;
          shot_then |= d <= static_cast<std::uint64_t>(kScreenWindowMs);
          order.push_back({d, r->second});
        }
        if (shot_then) add({body, session, pass, {}}, order);
        met.insert(pass);  // two passes at one instant are one pass
      }
    }
  }
  return out;
}

std::set<std::string> screens_not_kept(const PhotoIndex& index, const std::vector<PassInstant>& passes,
                                       const std::vector<FurtherSearch>& searches) {
  const auto own_of = passes_by_session(passes);
  // The pass a read row's screen belongs to, with its session; none where the row shows none.
  const auto screen_of = [&](const std::string& id) -> std::optional<std::pair<std::string, std::optional<std::int64_t>>> {
    const auto row = index.find(id);
    if (row == index.end() || !row->second.meta.ok()) return std::nullopt;
    const auto* decoded = row->second.code.get<CodeState::Decoded>();
    if (!decoded) return std::nullopt;
    const auto own = own_of.find(decoded->session);
    return std::pair{decoded->session, pass_of(own == own_of.end() ? nullptr : &own->second, decoded->epoch_ms)};
  };
  std::set<std::string> answers, others;
  for (const auto& search : searches) {
    std::optional<std::pair<std::string, std::optional<std::int64_t>>> answer;
    for (const auto& id : search.batch) {
      const auto screen = screen_of(id);
      if (!screen) continue;
      if (!answer) {
        // A body with screens is answered only by a screen of the pass searched around.
        if (search.session && (screen->first != *search.session || screen->second != search.pass_at_ms)) continue;
        answer = screen;
        answers.insert(id);
      } else if (*screen == *answer) {
        others.insert(id);
      }
    }
  }
  std::set<std::string> out;
  std::set_difference(others.begin(), others.end(), answers.begin(), answers.end(), std::inserter(out, out.end()));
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

#include "core/matching.hpp"

#include "core/output.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pexa_core::matching {

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t NPOS = static_cast<std::size_t>(-1);

// ---- Saturating arithmetic on instants and gaps ----

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? I64_MAX : I64_MIN;
  return r;
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? I64_MAX : I64_MIN;
  return r;
}

std::int64_t sat_triple(std::int64_t a) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, std::int64_t{3}, &r)) return a > 0 ? I64_MAX : I64_MIN;
  return r;
}

// ---- How the matcher reads the event log's types ----

const event::SubjectSet* named_set(const TapSubject& s) {
  auto* n = std::get_if<TapSubject::Named>(&s.arm);
  return n ? &n->subjects : nullptr;
}
const std::vector<SubjectRef>& refs_of(const event::SubjectSet& set) { return set.refs(); }
bool is_named(const TapSubject& s) { return std::holds_alternative<TapSubject::Named>(s.arm); }
bool is_group(const TapSubject& s) { return std::holds_alternative<TapSubject::Group>(s.arm); }
bool is_undone(const TapSubject& s) { return std::holds_alternative<TapSubject::Undone>(s.arm); }
bool is_unsettled(const TapSubject& s) { return std::holds_alternative<TapSubject::Unsettled>(s.arm); }

// The people a code names, as a tap subject: nothing when the list is empty or names one walk-up
// twice, since no tap could name such a list.
std::optional<TapSubject> named_of(const std::vector<SubjectRef>& subjects) {
  auto set = event::SubjectSet::from(subjects);
  if (!set.ok()) return std::nullopt;
  return TapSubject{TapSubject::Named{std::move(set).value()}};
}

struct MissingRun {
  const std::string* device;
  std::uint64_t from;
  std::uint64_t through;
};

// The run of positions a SeqGap or TruncatedSession of this job reports as never arrived.
std::optional<MissingRun> missing_run(const Finding& f, std::int64_t job) {
  if (auto* g = std::get_if<Finding::SeqGap>(&f.arm)) {
    if (g->job == job) return MissingRun{&g->device, g->missing_from, g->missing_through};
  } else if (auto* t = std::get_if<Finding::TruncatedSession>(&f.arm)) {
    if (t->job == job) return MissingRun{&t->device, t->missing_from, t->missing_through};
  }
  return std::nullopt;
}

// ---- One phone's partition ----

struct Partition {
  std::string device;
  std::vector<const BodyCalibration*> bodies;
  std::vector<const IndexedTap*> taps;  // instant order
  std::vector<std::int64_t> walls;      // the taps' instants
  std::vector<std::uint64_t> missing;   // sorted, without repeats
  std::vector<std::size_t> members;     // assignment indices, in assignment order
  // Timeline: members with a corrected instant, by (instant, photo, index).
  std::vector<std::int64_t> instants;
  std::vector<const std::string*> timeline_bodies;
  // For each position, the last position reachable by steps of at most RUN_GAP_MS.
  std::vector<std::size_t> run_end;

  std::size_t m() const { return taps.size(); }

  // Number of taps at or before instant c.
  std::size_t taps_at_or_before(std::int64_t c) const {
    return static_cast<std::size_t>(std::upper_bound(walls.begin(), walls.end(), c) - walls.begin());
  }

  // Whether a missing position lies strictly between tap j's seq and tap j+1's (above tap j's for the
  // last tap).
  bool missing_in_interval(std::size_t j) const {
    const std::uint64_t lo = taps[j]->id.seq;
    auto it = std::upper_bound(missing.begin(), missing.end(), lo);
    if (it == missing.end()) return false;
    if (j + 1 >= m()) return true;
    return *it < taps[j + 1]->id.seq;
  }

  bool missing_below_first() const { return !missing.empty() && m() > 0 && missing.front() < taps[0]->id.seq; }

  std::vector<NearbyTap> nearby_taps(std::int64_t c) const {
    const std::size_t k = taps_at_or_before(c);
    const bool near_prev = k > 0 && sat_sub(c, walls[k - 1]) < BOUNDARY_MS;
    const bool near_next = k < m() && sat_sub(walls[k], c) < BOUNDARY_MS;
    const std::size_t end = near_next ? k + 1 : k;
    std::size_t start;
    if (k == 0) {
      start = 0;
    } else if (near_prev) {
      start = k >= 2 ? k - 2 : 0;
    } else if (near_next) {
      start = k - 1;
    } else {
      start = k;
    }
    const bool reaches_start = k == 0 || (k == 1 && near_prev);
    std::vector<NearbyTap> out;
    for (std::size_t j = start; j < end; ++j) {
      NearbyTap n{taps[j]->id, std::nullopt};
      const event::SubjectSet* set = named_set(taps[j]->subject);
      const bool unvouched =
          missing_in_interval(j) || set == nullptr || (j == 0 && reaches_start && missing_below_first());
      if (!unvouched) n.vouched = refs_of(*set);
      out.push_back(std::move(n));
    }
    return out;
  }
};

struct Partitions {
  std::vector<Partition> list;
  // Body -> its partition and the listing whose spans it takes (its first).
  struct Placement {
    std::size_t partition;
    const BodyCalibration* spans;
  };
  std::unordered_map<std::string_view, Placement> of_body;
  std::vector<std::string> multi_phone_bodies;

  const Placement* placement(std::string_view body) const {
    auto it = of_body.find(body);
    return it == of_body.end() ? nullptr : &it->second;
  }
};

Partitions make_partitions(const MatchInput& in) {
  Partitions p;
  std::vector<std::string_view> devices;
  for (const auto& b : in.bodies) devices.push_back(b.device);
  std::sort(devices.begin(), devices.end());
  devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
  std::unordered_map<std::string_view, std::size_t> of_device;
  for (auto d : devices) {
    of_device.emplace(d, p.list.size());
    p.list.emplace_back().device = std::string(d);
  }
  for (const auto& b : in.bodies) {
    const std::size_t idx = of_device.at(b.device);
    p.list[idx].bodies.push_back(&b);
    auto [it, fresh] = p.of_body.emplace(b.body, Partitions::Placement{idx, &b});
    if (!fresh && it->second.partition != idx) {
      p.multi_phone_bodies.push_back(b.body);
      // Devices are numbered in bytewise order, so the larger index is the one that sorts last.
      it->second.partition = std::max(it->second.partition, idx);
    }
  }
  std::sort(p.multi_phone_bodies.begin(), p.multi_phone_bodies.end());
  p.multi_phone_bodies.erase(std::unique(p.multi_phone_bodies.begin(), p.multi_phone_bodies.end()),
                             p.multi_phone_bodies.end());

  for (const auto& t : in.index.taps) {
    auto it = of_device.find(t.device);
    if (it == of_device.end()) continue;
    auto& part = p.list[it->second];
    part.taps.push_back(&t);
    part.walls.push_back(t.wall_ms);
  }

  for (const auto& f : in.findings) {
    auto run = missing_run(f, in.index.job_id);
    if (!run || run->through < run->from) continue;
    auto it = of_device.find(*run->device);
    if (it == of_device.end()) continue;
    auto& missing = p.list[it->second].missing;
    const std::uint64_t cap_end =
        run->from > std::numeric_limits<std::uint64_t>::max() - MISSING_SPAN_CAP ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : run->from + MISSING_SPAN_CAP;
    const std::uint64_t last = std::min(run->through, cap_end);
    for (std::uint64_t s = run->from;; ++s) {
      missing.push_back(s);
      if (s == last) break;
    }
  }
  for (auto& part : p.list) {
    std::sort(part.missing.begin(), part.missing.end());
    part.missing.erase(std::unique(part.missing.begin(), part.missing.end()), part.missing.end());
  }
  return p;
}

// The offset in force for a shutter instant, if any.
std::optional<std::int64_t> offset_at(const BodyCalibration& cal, std::int64_t shot) {
  if (cal.spans.empty()) return std::nullopt;
  auto it = std::upper_bound(cal.spans.begin(), cal.spans.end(), shot,
                             [](std::int64_t s, const OffsetSpan& span) { return s < span.from_ms; });
  const OffsetSpan& span = it == cal.spans.begin() ? cal.spans.front() : *(it - 1);
  return span.offset_ms;
}

// First filing of one frame (before the order of assignments is fixed), into a fresh assignment.
// The photo id is left to the caller.
void first_filing(const Frame& f, const MatchInput& in, const Partitions& parts, const Partitions::Placement* placed,
                  FrameAssignment& a) {
  a.body = f.body;
  a.shot_at_ms = f.shot_at_ms;

  const Partition* part = nullptr;
  if (placed != nullptr) {
    part = &parts.list[placed->partition];
    a.device = part->device;
  }

  if (std::binary_search(in.calibration_photos.begin(), in.calibration_photos.end(), f.photo)) {
    a.status = FrameStatus::CalibrationFrame;
    return;
  }
  a.status = FrameStatus::Uncalibrated;
  if (part == nullptr) return;

  const auto offset = offset_at(*placed->spans, f.shot_at_ms);
  std::int64_t c;
  if (!offset || __builtin_add_overflow(f.shot_at_ms, *offset, &c)) return;
  a.corrected_ms = c;

  const std::size_t m = part->m();
  const std::size_t k = part->taps_at_or_before(c);
  if (k < m) a.gap_after_ms = sat_sub(part->walls[k], c);
  if (k == 0) {
    a.status = FrameStatus::BeforeFirstTap;
    a.nearby = part->nearby_taps(c);
    return;
  }
  const IndexedTap& prev = *part->taps[k - 1];
  a.tap = prev.id;
  a.gap_before_ms = sat_sub(c, prev.wall_ms);
  if (is_named(prev.subject) || is_group(prev.subject)) a.subject = prev.subject;
  if (part->missing_in_interval(k - 1)) {
    a.status = FrameStatus::MissingTaps;
  } else if (is_undone(prev.subject)) {
    a.status = FrameStatus::VoidedSubject;
  } else if (is_unsettled(prev.subject)) {
    a.status = FrameStatus::UnresolvedSubject;
  } else if (*a.gap_before_ms < BOUNDARY_MS || (k < m && *a.gap_after_ms < BOUNDARY_MS)) {
    a.status = FrameStatus::Boundary;
    a.nearby = part->nearby_taps(c);
  } else {
    a.status = FrameStatus::Assigned;
  }
}

void build_timeline(Partition& part, const std::vector<FrameAssignment>& as, std::vector<std::size_t>& position) {
  std::vector<std::pair<std::int64_t, std::size_t>> order;  // (corrected instant, assignment index)
  for (std::size_t i : part.members) {
    if (as[i].corrected_ms) order.emplace_back(*as[i].corrected_ms, i);
  }
  // Members come as one instant-ordered run per body (per span), which a merge sort takes in stride.
  std::stable_sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    if (const int c = as[x.second].photo.compare(as[y.second].photo); c != 0) return c < 0;
    return x.second < y.second;
  });
  const std::size_t n = order.size();
  part.instants.resize(n);
  part.timeline_bodies.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    position[order[p].second] = p;
    part.instants[p] = order[p].first;
    part.timeline_bodies[p] = &as[order[p].second].body;
  }
  part.run_end.assign(n, 0);
  for (std::size_t p = n; p-- > 0;) {
    const bool joined = p + 1 < n && sat_sub(part.instants[p + 1], part.instants[p]) <= RUN_GAP_MS;
    part.run_end[p] = joined ? part.run_end[p + 1] : p;
  }
}

// Where a tap's split falls on its partition's timeline, if it has one.
std::optional<std::size_t> compute_split(const Partition& part, std::size_t b) {
  const auto& in = part.instants;
  const std::size_t n = in.size();
  const std::int64_t wall = part.walls[b];
  const std::int64_t before = sat_sub(wall, BOUNDARY_MS);
  const std::int64_t after = sat_add(wall, BOUNDARY_MS);
  const std::size_t lo = static_cast<std::size_t>(std::upper_bound(in.begin(), in.end(), before) - in.begin());
  const std::size_t hi = static_cast<std::size_t>(std::lower_bound(in.begin(), in.end(), after) - in.begin());
  if (lo == 0 || hi == n) return std::nullopt;
  // Any tap other than b in (first anchor, second anchor] leaves b without a split.
  const auto first = std::upper_bound(part.walls.begin(), part.walls.end(), in[lo - 1]);
  const auto last = std::upper_bound(part.walls.begin(), part.walls.end(), in[hi]);
  if (last - first > 1) return std::nullopt;

  std::size_t split = lo;
  std::int64_t largest = sat_sub(in[lo], in[lo - 1]);
  for (std::size_t j = lo + 1; j <= hi; ++j) {
    const std::int64_t g = sat_sub(in[j], in[j - 1]);
    if (g >= largest) {
      largest = g;
      split = j;
    }
  }
  for (std::size_t j = lo; j <= hi; ++j) {
    if (j == split) continue;
    if (largest < sat_triple(sat_sub(in[j], in[j - 1]))) return std::nullopt;
  }
  return split;
}

constexpr std::size_t UNDECIDED = NPOS;

// Boundary resolution of one partition: the tap each Boundary member settles on, or UNDECIDED.
void resolve_boundaries(const Partition& part, std::vector<FrameAssignment>& as,
                        const std::vector<std::size_t>& position) {
  const std::size_t m = part.m();

  enum : std::uint8_t { Unknown, None, Has };
  // Per tap: whether its split is known yet, and where it falls.
  struct Split {
    std::uint8_t state = Unknown;
    std::size_t at = 0;
  };
  std::vector<Split> splits(m);

  std::vector<std::pair<std::size_t, std::size_t>> decisions;  // (assignment, settled tap or UNDECIDED)
  for (std::size_t i : part.members) {
    const FrameAssignment& r = as[i];
    if (r.status != FrameStatus::Boundary) continue;
    const std::int64_t c = *r.corrected_ms;
    const std::size_t p = position[i];
    const std::size_t k = part.taps_at_or_before(c);
    const std::size_t prev = k - 1;
    const std::int64_t gb = sat_sub(c, part.walls[prev]);
    const bool has_next = k < m;
    const std::int64_t ga = has_next ? sat_sub(part.walls[k], c) : 0;

    auto decide = [&]() -> std::size_t {
      std::size_t b;
      if (gb < BOUNDARY_MS && (!has_next || ga >= BOUNDARY_MS)) {
        b = prev;
      } else if (gb >= BOUNDARY_MS && has_next && ga < BOUNDARY_MS) {
        b = k;
      } else {
        return UNDECIDED;
      }
      if (splits[b].state == Unknown) {
        auto s = compute_split(part, b);
        splits[b].state = s ? Has : None;
        if (s) splits[b].at = *s;
      }
      if (splits[b].state == None) return UNDECIDED;
      const std::size_t split = splits[b].at;
      if (b == 0 && p < split) return UNDECIDED;
      const std::size_t side = p >= split ? b : b - 1;
      std::size_t settled;
      if (side == prev) {
        settled = prev;
      } else if (side < prev) {
        return UNDECIDED;  // never moved back across the tap before it
      } else {
        // Forward to tap b only if the photos from R up to the tap form one run.
        if (part.instants[part.run_end[p]] < part.walls[b]) return UNDECIDED;
        if (part.missing_in_interval(b)) return UNDECIDED;
        settled = b;
      }
      const TapSubject& s = part.taps[settled]->subject;
      if (is_undone(s) || is_unsettled(s)) return UNDECIDED;
      return settled;
    };
    decisions.emplace_back(i, decide());
  }

  for (auto [i, settled] : decisions) {
    FrameAssignment& r = as[i];
    if (settled == UNDECIDED) {
      r.subject.reset();
      r.status = FrameStatus::Undecided;
      continue;
    }
    const IndexedTap& s = *part.taps[settled];
    const std::int64_t c = *r.corrected_ms;
    r.subject = s.subject;
    r.tap = s.id;
    r.gap_before_ms = sat_sub(c, s.wall_ms);
    if (settled + 1 < m) {
      r.gap_after_ms = sat_sub(part.walls[settled + 1], c);
    } else {
      r.gap_after_ms.reset();
    }
  }
}

// The code readings merged per photo: the first kept, a disagreeing later one makes it Unknown.
// Each photo's reading, pointing into the readings (which outlive it): the one reading of a
// photo, or an unknown one where its readings disagree.
std::unordered_map<std::string_view, const Tagged*> merge_codes(std::span<const CodeReading> codes) {
  static const Tagged disagree = Tagged::unknown();
  std::unordered_map<std::string_view, const Tagged*> out;
  out.reserve(codes.size());
  for (const auto& r : codes) {
    auto [it, fresh] = out.emplace(r.photo, &r.tagged);
    if (!fresh && !it->second->is_unknown() && !(*it->second == r.tagged)) it->second = &disagree;
  }
  return out;
}

struct Offer {
  std::vector<const std::vector<SubjectRef>*> vouched;
  bool has_unvouched = false;
};

void weigh_codes(std::vector<FrameAssignment>& as, const MatchInput& in) {
  if (in.codes.empty()) return;
  const auto merged = merge_codes(in.codes);
  const bool any_group = std::any_of(in.index.taps.begin(), in.index.taps.end(),
                                     [](const IndexedTap& t) { return is_group(t.subject); });
  for (auto& a : as) {
    auto it = merged.find(a.photo);
    if (it == merged.end()) continue;
    a.tagged = *it->second;
    const std::vector<SubjectRef>* s = it->second->subjects();
    if (s == nullptr) {
      if (a.status != FrameStatus::CalibrationFrame) a.status = FrameStatus::UnknownTag;
      continue;
    }
    // Filed by the code; a list no tap could name (empty, or a walk-up twice) names nobody.
    auto file_by_code = [&]() {
      if (auto named = named_of(*s)) {
        a.status = FrameStatus::Tagged;
        a.subject = std::move(named);
      } else {
        a.status = FrameStatus::UnknownTag;
      }
    };
    switch (a.status) {
      case FrameStatus::Assigned:
      case FrameStatus::Boundary: {
        const event::SubjectSet* held = a.subject ? named_set(*a.subject) : nullptr;
        if (held == nullptr || refs_of(*held) != *s) a.status = FrameStatus::TagDisagrees;
        break;
      }
      case FrameStatus::Undecided:
      case FrameStatus::BeforeFirstTap: {
        if (a.nearby.empty()) {
          if (a.status == FrameStatus::BeforeFirstTap) file_by_code();
          break;
        }
        Offer offer;
        for (const auto& n : a.nearby) {
          if (n.vouched) {
            offer.vouched.push_back(&*n.vouched);
          } else {
            offer.has_unvouched = true;
          }
        }
        if (offer.has_unvouched) break;
        const bool vouched = std::any_of(offer.vouched.begin(), offer.vouched.end(),
                                         [&](const std::vector<SubjectRef>* v) { return *v == *s; });
        if (vouched) {
          file_by_code();
        } else {
          a.status = FrameStatus::TagDisagrees;
        }
        break;
      }
      case FrameStatus::Uncalibrated:
        if (!any_group) file_by_code();
        break;
      case FrameStatus::Tagged:
      case FrameStatus::TagDisagrees:
      case FrameStatus::UnknownTag:
      case FrameStatus::VoidedSubject:
      case FrameStatus::UnresolvedSubject:
      case FrameStatus::MissingTaps:
      case FrameStatus::CalibrationFrame:
        break;
    }
  }
}

// ---- Per-body shift window ----

// A tap's neighbourhood on the timeline: from the last photo at or before its instant - 2000 (else the
// timeline's start) through the first at or after its instant + 2000 (else its end). It is mixed when
// it holds a photo of another body than the one measured. When it is not, the body's photos near the
// tap decide their filing among themselves, but the two anchors (the photos just outside the edges)
// must stay the anchors: a body's anchor that moved past another body's photo would hand the anchor
// to that photo and change the tap's split. `low` and `high` bound the shift so that cannot happen.
struct Neighbourhood {
  bool mixed = false;
  std::optional<std::int64_t> low;
  std::optional<std::int64_t> high;
};

struct Neighbourhoods {
  std::span<const IndexedTap* const> taps;
  std::span<const std::int64_t> timeline;
  std::span<const std::string* const> bodies;
  const std::string& body;
  std::vector<std::optional<Neighbourhood>> cache;
  // For each position, the nearest position before (after) it holding another body's photo.
  std::vector<std::size_t> other_before;
  std::vector<std::size_t> other_after;

  Neighbourhoods(std::span<const IndexedTap* const> t, std::span<const std::int64_t> tl,
                 std::span<const std::string* const> b, const std::string& x)
      : taps(t), timeline(tl), bodies(b), body(x), cache(t.size()) {}

  bool other(std::size_t p) const { return *bodies[p] != body; }

  void index_others() {
    if (!other_before.empty() || timeline.empty()) return;
    const std::size_t n = timeline.size();
    other_before.assign(n, NPOS);
    other_after.assign(n, NPOS);
    for (std::size_t p = 1; p < n; ++p) other_before[p] = other(p - 1) ? p - 1 : other_before[p - 1];
    for (std::size_t p = n - 1; p-- > 0;) other_after[p] = other(p + 1) ? p + 1 : other_after[p + 1];
  }

  const Neighbourhood& at(std::size_t t) {
    if (cache[t]) return *cache[t];
    Neighbourhood h;
    const std::int64_t wall = taps[t]->wall_ms;
    const auto n = timeline.size();
    const auto le = static_cast<std::size_t>(
        std::upper_bound(timeline.begin(), timeline.end(), sat_sub(wall, BOUNDARY_MS)) - timeline.begin());
    const auto ge = static_cast<std::size_t>(
        std::lower_bound(timeline.begin(), timeline.end(), sat_add(wall, BOUNDARY_MS)) - timeline.begin());
    const std::size_t from = le == 0 ? 0 : le - 1;
    const std::size_t through = ge == n ? (n == 0 ? 0 : n - 1) : ge;
    for (std::size_t p = from; p < n && p <= through && !h.mixed; ++p) h.mixed = other(p);
    if (!h.mixed && n > 0) {
      index_others();
      if (le > 0 && other_before[from] != NPOS) {
        const std::int64_t anchor = timeline[from];
        const std::int64_t y = timeline[other_before[from]];
        h.low = y < anchor ? sat_add(sat_sub(y, anchor), 1) : 0;
      }
      if (ge < n && other_after[through] != NPOS) {
        const std::int64_t anchor = timeline[through];
        const std::int64_t y = timeline[other_after[through]];
        h.high = y > anchor ? sat_sub(sat_sub(y, anchor), 1) : 0;
      }
    }
    cache[t] = h;
    return *cache[t];
  }
};

GapFigures gap_figures(std::vector<std::int64_t>& values) {
  std::sort(values.begin(), values.end());
  const std::uint64_t count = values.size();
  auto rank = [&](unsigned pct) {
    const unsigned __int128 num = static_cast<unsigned __int128>(count) * pct;
    const unsigned __int128 idx = (num + 99) / 100;  // ceil(count * pct / 100) >= 1
    return static_cast<std::size_t>(idx - 1);
  };
  GapFigures g;
  g.count = count;
  g.min_ms = values.front();
  g.p50_ms = values[rank(50)];
  g.p95_ms = values[rank(95)];
  g.max_ms = values.back();
  return g;
}

}  // namespace

bool is_filed(FrameStatus s) {
  return s == FrameStatus::Assigned || s == FrameStatus::Boundary || s == FrameStatus::Tagged;
}

BodyClearance body_clearance(std::span<const IndexedTap* const> taps, std::span<const std::int64_t> timeline,
                             std::span<const std::string* const> timeline_bodies,
                             std::span<const FrameAssignment> assignments, const std::string& body) {
  BodyClearance out;
  out.body = body;
  Neighbourhoods hoods(taps, timeline, timeline_bodies, body);
  const std::size_t m = taps.size();
  std::vector<std::int64_t> gaps;
  std::optional<std::int64_t> earliest, latest;

  // Assignments are sorted by body, so the body's are one run.
  auto first = std::lower_bound(assignments.begin(), assignments.end(), body,
                                [](const FrameAssignment& a, const std::string& b) { return a.body < b; });
  for (auto it = first; it != assignments.end() && it->body == body; ++it) {
    const FrameAssignment& a = *it;
    if (a.status == FrameStatus::CalibrationFrame) continue;
    ++out.photos;
    if ((a.status == FrameStatus::Assigned || a.status == FrameStatus::Boundary) && a.gap_before_ms) {
      gaps.push_back(*a.gap_before_ms);
    }
    if (!a.corrected_ms) continue;
    const std::int64_t c = *a.corrected_ms;
    const auto k = static_cast<std::size_t>(
        std::upper_bound(taps.begin(), taps.end(), c, [](std::int64_t v, const IndexedTap* t) { return v < t->wall_ms; }) -
        taps.begin());
    const bool has_p = k > 0;
    const bool has_n = k < m;
    const std::int64_t gb = has_p ? sat_sub(c, taps[k - 1]->wall_ms) : 0;
    const std::int64_t ga = has_n ? sat_sub(taps[k]->wall_ms, c) : 0;
    const bool f = has_p && a.status == FrameStatus::Boundary && a.tap && *a.tap == taps[k - 1]->id;

    std::optional<std::int64_t> lo, hi;
    bool pinned = false;
    auto raise_lo = [&](std::int64_t v) { lo = lo ? std::max(*lo, v) : v; };
    auto lower_hi = [&](std::int64_t v) { hi = hi ? std::min(*hi, v) : v; };
    // Near tap t's edge: pinned when its neighbourhood is mixed, else kept from moving an anchor.
    auto near_edge_of = [&](std::size_t t) {
      const Neighbourhood& h = hoods.at(t);
      if (h.mixed) {
        pinned = true;
        return;
      }
      if (h.low) raise_lo(*h.low);
      if (h.high) lower_hi(*h.high);
    };
    if (!has_p || gb >= BOUNDARY_MS) {
      if (has_p) lo = sat_sub(BOUNDARY_MS, gb);
      if (has_n) {
        if (ga >= BOUNDARY_MS) {
          hi = sat_sub(ga, BOUNDARY_MS);
        } else {
          hi = sat_sub(ga, 1);
          if (!f) raise_lo(sat_sub(ga, BOUNDARY_MS - 1));
          near_edge_of(k);
        }
      }
    } else {
      lo = sat_sub(0, gb);
      const std::int64_t inside = sat_sub(BOUNDARY_MS - 1, gb);
      if (!has_n) {
        if (!f) hi = inside;
      } else if (ga >= BOUNDARY_MS) {
        hi = f ? sat_sub(ga, BOUNDARY_MS) : std::min(inside, sat_sub(ga, BOUNDARY_MS));
      } else {
        hi = f ? sat_sub(ga, 1) : std::min(sat_sub(ga, 1), inside);
        if (!f) lo = std::max(sat_sub(0, gb), sat_sub(ga, BOUNDARY_MS - 1));
        near_edge_of(k);
      }
      near_edge_of(k - 1);
    }
    if (pinned) {
      lo = lo ? std::max(*lo, std::int64_t{0}) : 0;
      hi = hi ? std::min(*hi, std::int64_t{0}) : 0;
    }
    if (lo) earliest = earliest ? std::max(*earliest, *lo) : *lo;
    if (hi) latest = latest ? std::min(*latest, *hi) : *hi;
  }
  out.earliest_shift_ms = earliest;
  out.latest_shift_ms = latest;
  if (!gaps.empty()) out.gaps = gap_figures(gaps);
  return out;
}

namespace {

// `taken`, when given, is the input's frames, whose photo ids are moved into the answers.
MatchOutcome match(const MatchInput& in, Frame* taken, Figures figures) {
  MatchOutcome out;
  out.job_id = in.index.job_id;
  Partitions parts = make_partitions(in);
  out.multi_phone_bodies = parts.multi_phone_bodies;

  // Each distinct body once: its rank in bytewise order and where it is placed.
  struct BodyKey {
    std::string_view name;
    std::uint32_t rank = 0;
    const Partitions::Placement* placed = nullptr;
  };
  std::vector<BodyKey> keys;
  std::vector<std::uint32_t> key_of(in.frames.size());
  {
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
      auto [it, fresh] = seen.emplace(in.frames[i].body, static_cast<std::uint32_t>(keys.size()));
      if (fresh) keys.push_back(BodyKey{in.frames[i].body, 0, parts.placement(in.frames[i].body)});
      key_of[i] = it->second;
    }
    std::vector<std::uint32_t> by_name(keys.size());
    for (std::uint32_t k = 0; k < by_name.size(); ++k) by_name[k] = k;
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t x, std::uint32_t y) { return keys[x].name < keys[y].name; });
    for (std::uint32_t r = 0; r < by_name.size(); ++r) keys[by_name[r]].rank = r;
  }

  // Sorted by body, shutter instant, photo, then input place (as a stable sort would leave them);
  // each frame's first filing is made in that order. The sort reads keys laid side by side, and a
  // frame itself only where two shutter instants of one body tie.
  struct SortKey {
    std::uint32_t rank;
    std::uint32_t frame;
    std::int64_t shot;
  };
  std::vector<SortKey> sorted(in.frames.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    sorted[i] = {keys[key_of[i]].rank, static_cast<std::uint32_t>(i), in.frames[i].shot_at_ms};
  std::sort(sorted.begin(), sorted.end(), [&](const SortKey& x, const SortKey& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.shot != y.shot) return x.shot < y.shot;
    if (const int c = in.frames[x.frame].photo.compare(in.frames[y.frame].photo); c != 0) return c < 0;
    return x.frame < y.frame;
  });
  std::vector<std::size_t> order(sorted.size());
  auto& as = out.assignments;
  as.reserve(order.size());
  for (std::size_t n = 0; n < sorted.size(); ++n) {
    // Frames are taken out of their input order: each one's memory, and its photo id's, is asked
    // for some frames ahead so that the loads overlap.
    if (n + 16 < sorted.size()) __builtin_prefetch(&in.frames[sorted[n + 16].frame]);
    if (n + 8 < sorted.size()) __builtin_prefetch(in.frames[sorted[n + 8].frame].photo.data());
    const std::size_t i = order[n] = sorted[n].frame;
    const Partitions::Placement* placed = keys[key_of[i]].placed;
    if (placed != nullptr) parts.list[placed->partition].members.push_back(as.size());
    FrameAssignment& a = as.emplace_back();
    first_filing(in.frames[i], in, parts, placed, a);
    if (taken)
      a.photo = std::move(taken[i].photo);
    else
      a.photo = in.frames[i].photo;
  }
  out.frame_of = std::move(order);
  std::vector<std::size_t> position(as.size(), NPOS);  // each assignment's place on its timeline
  for (auto& part : parts.list) {
    build_timeline(part, as, position);
    resolve_boundaries(part, as, position);
  }

  // Each body's clearance, from the filings of the taps alone.
  if (figures == Figures::All) {
    for (const auto& part : parts.list) {
      PartitionSummary s;
      s.device = part.device;
      for (const BodyCalibration* b : part.bodies) {
        s.bodies.push_back(b->body);
        s.clearances.push_back(body_clearance(part.taps, part.instants, part.timeline_bodies, as, b->body));
      }
      out.partitions.push_back(std::move(s));
    }
  }

  weigh_codes(as, in);

  // The bodies of frames that sit in no partition, once each, in bytewise order.
  for (const auto& k : keys) {
    if (k.placed == nullptr) out.unplaced_bodies.emplace_back(k.name);
  }
  std::sort(out.unplaced_bodies.begin(), out.unplaced_bodies.end());
  return out;
}

}  // namespace

MatchOutcome match_frames(const MatchInput& in, Figures figures) { return match(in, nullptr, figures); }

MatchOutcome match_frames(const MatchInput& in, std::span<Frame> frames, Figures figures) {
  return match(in, frames.data(), figures);
}

namespace {

// ---- The commit's gate ----

// Whether an event of the job and device after the session end counts against it: taps, group
// taps, corrections, voids, session ends and resumes do; bookkeeping does not.
bool works_after_end(const event::MergedLog& log, std::int64_t job, const std::string& device, std::uint64_t end_seq) {
  if (end_seq == std::numeric_limits<std::uint64_t>::max()) return false;
  // Events are in natural order, so the device's later positions follow one another.
  auto it = std::lower_bound(log.events.begin(), log.events.end(), std::tie(job, device, end_seq),
                             [](const event::LogEvent& e, const auto& key) {
                               const auto& [j, d, s] = key;
                               if (e.job_id != j) return e.job_id < j;
                               if (e.device_id != d) return e.device_id < d;
                               return e.seq <= s;
                             });
  for (; it != log.events.end() && it->job_id == job && it->device_id == device; ++it) {
    using K = event::LogEventKind;
    const auto& k = it->kind;
    if (k.is<K::Tap>() || k.is<K::GroupTap>() || k.is<K::Correction>() || k.is<K::Void>() || k.is<K::SessionEnd>() ||
        k.is<K::Resume>()) {
      return true;
    }
  }
  return false;
}

// Whether a finding of the job blocks the commit (else it only informs).
bool blocks(const Finding& f, const event::MergedLog& log) {
  return std::visit(
      [&](const auto& arm) -> bool {
        using A = std::decay_t<decltype(arm)>;
        if constexpr (std::is_same_v<A, Finding::SupersessionAcrossActors> || std::is_same_v<A, Finding::ForeignBinding>) {
          return false;
        } else if constexpr (std::is_same_v<A, Finding::EventsAfterSessionEnd>) {
          return works_after_end(log, arm.job, arm.device, arm.end_seq);
        } else {
          return true;
        }
      },
      f.arm);
}

template <class T>
void sort_unique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

output::GateOutcome run_matching(const event::MergedLog& log, std::int64_t job_id,
                                 std::span<const BodyCalibration> bodies,
                                 std::span<const std::string> calibration_photos, std::span<const Frame> frames,
                                 std::span<const Frame> held_frames, std::span<const CodeReading> codes,
                                 bool check_ceiling, std::uint32_t ceiling, const event::OwnBinder* binder) {
  const TapIndex index = event::tap_index(log.events, job_id, binder);

  // Walk-ups a tap still names: no binding turned them into an issued subject.
  std::vector<output::UnboundWalkUp> unbound;
  for (const auto& t : index.taps) {
    const event::SubjectSet* set = named_set(t.subject);
    if (set == nullptr) continue;
    for (const auto& r : refs_of(*set)) {
      if (const auto* p = r.provisional_ref()) unbound.push_back({p->device, p->seq});
    }
  }
  sort_unique(unbound);

  // Held frames take part in the matching, after the ordinary ones; a photo in both is held.
  std::unordered_map<std::string_view, bool> held;
  for (const auto& f : held_frames) held.emplace(f.photo, true);
  std::vector<Frame> all;
  all.reserve(frames.size() + held_frames.size());
  for (const auto& f : frames) {
    if (!held.contains(f.photo)) all.push_back(f);
  }
  all.insert(all.end(), held_frames.begin(), held_frames.end());

  const MatchInput input{index, bodies, calibration_photos, all, log.findings, codes};
  MatchOutcome matched = match_frames(input);

  std::vector<output::Blocker> blockers;
  std::vector<Finding> informational;
  for (const auto& u : unbound) blockers.emplace_back(u);
  for (const auto& f : log.findings) {
    if (f.job() != job_id) continue;
    if (blocks(f, log)) {
      blockers.emplace_back(output::Integrity{f});
    } else {
      informational.push_back(f);
    }
  }
  if (check_ceiling) {
    for (const auto& a : matched.assignments) {
      if (held.contains(a.photo) || !is_filed(a.status) || !a.subject) continue;
      const event::SubjectSet* set = named_set(*a.subject);
      if (set != nullptr && set->size() > ceiling) {
        blockers.emplace_back(output::OverSubjectCeiling{a.photo, set->size(), ceiling});
      }
    }
  }
  sort_unique(blockers);
  sort_unique(informational);
  if (!blockers.empty()) {
    return output::GateOutcome{output::Blocked{std::move(blockers), std::move(informational), job_id}};
  }

  output::MatchPlan plan;
  for (auto& a : matched.assignments) {
    if (held.contains(a.photo)) continue;
    const event::SubjectSet* set = a.subject ? named_set(*a.subject) : nullptr;
    const auto* group = a.subject ? std::get_if<TapSubject::Group>(&a.subject->arm) : nullptr;
    const bool all_issued =
        set != nullptr && std::all_of(set->begin(), set->end(), [](const SubjectRef& r) { return r.is_issued(); });
    const bool by_code = a.status == FrameStatus::Tagged;
    const bool by_tap = (a.status == FrameStatus::Assigned || a.status == FrameStatus::Boundary) && a.corrected_ms &&
                        a.tap;
    if (all_issued && (by_code || by_tap)) {
      for (const auto& r : refs_of(*set)) {
        output::Via via = by_code ? output::Via{output::ByCode{}} : output::Via{output::ByTap{*a.tap}};
        plan.deliveries.push_back(
            output::Delivery{a.corrected_ms, a.photo, a.body, std::move(via), a.shot_at_ms, *r.subject_id()});
      }
    } else if (group != nullptr && a.tap) {
      plan.group_frames.push_back(output::GroupFrame{a.corrected_ms, a.photo, a.body, group->field, group->anchor,
                                                     *a.tap, a.shot_at_ms, a.status});
    } else {
      plan.undelivered.push_back(output::UndeliveredFrame{a.corrected_ms, a.photo, a.body, a.shot_at_ms, a.status});
    }
  }
  plan.findings = std::move(informational);
  plan.bindings = index.bindings;
  plan.job_id = job_id;
  return output::GateOutcome{std::move(plan)};
}

}  // namespace pexa_core::matching

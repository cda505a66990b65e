#include "scan/calibration_view.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <map>
#include <set>

#include "core/clock/saturate.hpp"
#include "scan/evidence.hpp"
#include "scan/thumb_key.hpp"

namespace pexa_scan::calibration {

namespace {

using pexa_core::clock::sat_abs;
using pexa_core::clock::sat_add;
using pexa_core::clock::sat_sub;
using pexa_core::clock::zone_ms;
using pexa_core::json::Ordered;

bool code_none(const PhotoRow& row) { return std::holds_alternative<pexa_core::photo::CodeState::None>(row.code.arm); }

struct Builder {
  std::int64_t job;
  const PhotoIndex& all;
  const DeviceJournals& journals;
  const PlacementInputs& placement;
  const DeviceNames& phone_names;
  std::string_view url_base;

  std::map<std::string, std::string> models;
  std::map<std::pair<std::size_t, std::string>, std::vector<const ReadingWindow*>> readings;
  std::map<std::pair<std::size_t, std::string>, std::vector<const PhotoRow*>> designations;
  std::set<std::pair<std::string, std::string>> read_days;
  std::set<std::string> reading_photos;
  // Each body's readable photos by shutter instant, each with its place in the index's id order,
  // so that a pass's search looks at the photos near its mark alone.
  struct Shot {
    std::int64_t at_ms;
    std::size_t place;
    const PhotoRow* row;
    friend bool operator<(const Shot& a, const Shot& b) { return std::pair(a.at_ms, a.place) < std::pair(b.at_ms, b.place); }
  };
  std::map<std::string, std::vector<Shot>> by_body;

  PhotoRefDto ref(const PhotoRow& row) const {
    const std::string key = thumb_key(row);
    return {row.id, thumb_url(url_base, job, key, ImageKind::Tile), thumb_url(url_base, job, key, ImageKind::Thumbnail),
            row.meta->body, row.meta->model, row.meta->shot_at_ms};
  }
  const PhotoRow* readable(const std::string& id) const {
    const auto r = all.find(id);
    return r != all.end() && r->second.meta.ok() ? &r->second : nullptr;
  }
  std::int64_t mark(const Pass& p) const { return display_ms(p.at_ms, p.zone); }

  // The body's photos within the search of `m`, nearest first, then by id.
  std::vector<const PhotoRow*> candidates(const std::string& body, std::int64_t m) const {
    std::vector<std::tuple<std::int64_t, std::size_t, const PhotoRow*>> found;
    if (const auto shots = by_body.find(body); shots != by_body.end()) {
      const auto& s = shots->second;
      const auto first = std::lower_bound(s.begin(), s.end(), Shot{sat_sub(m, kSearchMs), 0, nullptr});
      const auto last = std::upper_bound(first, s.end(), Shot{sat_add(m, kSearchMs), SIZE_MAX, nullptr});
      for (auto at = first; at != last; ++at) {
        const std::int64_t d = sat_abs(sat_sub(at->at_ms, m));
        if (d <= kSearchMs) found.emplace_back(d, at->place, at->row);
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<const PhotoRow*> out;
    for (const auto& [d, place, row] : found) out.push_back(row);
    return out;
  }

  void file() {
    std::size_t place = 0;
    for (const auto& [id, row] : all) {
      if (!row.meta.ok()) continue;
      models.try_emplace(row.meta->body, row.meta->model);
      by_body[row.meta->body].push_back({row.meta->shot_at_ms, place++, &row});
    }
    for (auto& [body, shots] : by_body) std::sort(shots.begin(), shots.end());
    for (const auto& w : placement.evidence.windows) {
      reading_photos.insert(w.photo);
      if (const auto p = window_midpoint(journals.passes, w)) {
        readings[{*p, w.body}].push_back(&w);
        read_days.insert({journals.passes[*p].day, w.body});
      } else {
        read_days.insert({day_of(w.shot_at_ms), w.body});
      }
    }
    for (const auto& id : placement.evidence.designated) {
      const auto* row = readable(id);
      if (!row) continue;
      if (const auto p = nearest_by_time(journals.passes, row->meta->shot_at_ms))
        designations[{*p, row->meta->body}].push_back(row);
    }
    for (auto& [key, rows] : designations)
      std::sort(rows.begin(), rows.end(), [](const PhotoRow* a, const PhotoRow* b) {
        return std::pair(a->meta->shot_at_ms, a->id) < std::pair(b->meta->shot_at_ms, b->id);
      });
  }

  std::optional<PhotoRefDto> second_undecoded(const std::vector<const PhotoRow*>& cands, const ReadingWindow& w) const {
    const PhotoRow* best = nullptr;
    std::int64_t best_d = 0;
    for (const auto* c : cands) {
      if (!code_none(*c) || reading_photos.contains(c->id) || placement.evidence.foreign.contains(c->id)) continue;
      const std::int64_t d = sat_abs(sat_sub(c->meta->shot_at_ms, w.shot_at_ms));
      if (d > kSecondMs) continue;
      if (!best || d < best_d || (d == best_d && c->id < best->id)) best = c, best_d = d;
    }
    if (!best) return std::nullopt;
    return ref(*best);
  }

  BodyOutcomeDto with_readings(std::vector<const ReadingWindow*> r, const Pass& pass,
                               const std::vector<const PhotoRow*>& cands) const {
    std::sort(r.begin(), r.end(), [](const ReadingWindow* a, const ReadingWindow* b) {
      return std::pair(a->shot_at_ms, a->photo) < std::pair(b->shot_at_ms, b->photo);
    });
    std::vector<PhotoRefDto> photos;
    pexa_core::clock::ClockEvidence alone;
    bool typed = false;
    for (const auto* w : r) {
      if (const auto* row = readable(w->photo)) photos.push_back(ref(*row));
      alone.windows.push_back(*w);
      typed = typed || placement.evidence.typed.contains(w->photo);
    }
    const auto cal = pexa_core::clock::calibrate(alone);
    if (cal.ok() && cal->records.size() == 1 && !cal->records[0].entries.empty() &&
        cal->records[0].entries[0].offset_ms) {
      const auto& e = cal->records[0].entries[0];
      BodyOutcomeDto::Found f{std::move(photos), *e.offset_ms, e.window_ms.value_or(0), typed, std::nullopt};
      if (pass.zone) f.offset_ms = sat_add(f.offset_ms, zone_ms(*pass.zone));
      if (r.size() == 1) f.second_undecoded = second_undecoded(cands, *r[0]);
      return {std::move(f)};
    }
    return {BodyOutcomeDto::Contradicted{std::move(photos)}};
  }

  BodyOutcomeDto without_readings(const std::vector<const PhotoRow*>& cands, std::int64_t m) const {
    for (const auto* c : cands)
      if (const auto f = placement.evidence.foreign.find(c->id); f != placement.evidence.foreign.end())
        return {BodyOutcomeDto::ForeignCode{ref(*c), f->second}};
    if (cands.empty()) return {BodyOutcomeDto::NothingShotNearby{}};
    BodyOutcomeDto::NoneDecoded n{0, sat_sub(m, kSearchMs), sat_add(m, kSearchMs), {}};
    for (const auto* c : cands) {
      if (code_none(*c)) bump(n.looked_at);
      if (n.nearest.size() < kNearest) n.nearest.push_back(ref(*c));
    }
    return {std::move(n)};
  }
};

struct DayShot {
  std::int64_t earliest = 0;
  std::uint32_t photos = 0;
};

}  // namespace

CalibrationView view(std::int64_t job, const PhotoIndex& all, const DeviceJournals& journals,
                     const PlacementInputs& placement, const DeviceNames& phone_names, std::string_view url_base) {
  CalibrationView v;
  if (const auto* refused = std::get_if<pexa_core::clock::ClockError>(&placement.calibration))
    v.refused = BodyOnTwoDevicesDto{refused->body, refused->phones};
  Builder b{job, all, journals, placement, phone_names, url_base, {}, {}, {}, {}, {}, {}};
  b.file();
  const auto name = [&](const std::string& device) { return phone_names ? phone_names(device) : std::nullopt; };

  std::set<std::string> days, devices;
  for (const auto& p : journals.passes) days.insert(p.day), devices.insert(p.device);
  // What each body shot on each day a pass falls on, from one walk over the photos. A day's text is
  // made once for all its photos: it is the text of the instant's day number.
  std::map<std::string, std::map<std::string, DayShot>> shot_on;
  if (!days.empty()) {
    std::map<std::int64_t, std::set<std::string>::const_iterator> day_numbered;
    for (const auto& [id, row] : all) {
      if (!row.meta.ok()) continue;
      const std::int64_t ms = row.meta->shot_at_ms;
      const auto [known, unseen] = day_numbered.try_emplace(ms / 86'400'000 - (ms % 86'400'000 < 0 ? 1 : 0));
      if (unseen) known->second = days.find(day_of(ms));
      const auto day = known->second;
      if (day == days.end()) continue;
      auto [it, fresh] = shot_on[*day].try_emplace(row.meta->body, DayShot{row.meta->shot_at_ms, 0});
      it->second.earliest = std::min(it->second.earliest, row.meta->shot_at_ms);
      bump(it->second.photos);
    }
  }
  for (const auto& day : days) {
    const std::map<std::string, DayShot>& shot = shot_on[day];
    std::vector<std::size_t> passes;
    std::set<std::string> passed;
    for (std::size_t i = 0; i < journals.passes.size(); ++i)
      if (journals.passes[i].day == day) passes.push_back(i), passed.insert(journals.passes[i].device);
    std::set<std::string> lacking;
    for (const auto& [body, s] : shot)
      if (!b.read_days.contains({day, body})) lacking.insert(body);

    DayDto d{day, {}};
    for (const auto i : passes) {
      const Pass& pass = journals.passes[i];
      const std::int64_t m = b.mark(pass);
      PassDto pd{pass.device, name(pass.device), m, pass.zone.has_value(), {}};
      for (const auto& [body, model] : b.models) {
        const auto r = b.readings.find({i, body});
        const auto des = b.designations.find({i, body});
        const bool has_r = r != b.readings.end(), has_d = des != b.designations.end();
        const auto cands = b.candidates(body, m);
        if (!has_r && !has_d && !(lacking.contains(body) && !cands.empty())) continue;
        BodyRowDto row{body, model, has_r ? b.with_readings(r->second, pass, cands) : b.without_readings(cands, m), {}};
        if (has_d)
          for (const auto* p : des->second) row.designated.push_back(b.ref(*p));
        const auto* f = std::get_if<BodyOutcomeDto::Found>(&row.outcome.arm);
        if (std::holds_alternative<BodyOutcomeDto::Contradicted>(row.outcome.arm) || (f && f->second_undecoded))
          bump(v.attention);
        pd.bodies.push_back(std::move(row));
      }
      if (!pd.bodies.empty()) d.passes.push_back(std::move(pd));
    }
    if (!lacking.empty()) {
      std::int64_t earliest = pexa_core::clock::kMaxMs;
      for (const auto& body : lacking) earliest = std::min(earliest, shot.at(body).earliest);
      for (const auto& device : devices) {
        if (passed.contains(device)) continue;
        PassDto pd{device, name(device), earliest, journals.zones.contains(device), {}};
        for (const auto& body : lacking) {
          const auto model = b.models.find(body);
          pd.bodies.push_back({body, model == b.models.end() ? "" : model->second,
                               {BodyOutcomeDto::NoPassOnThisPhone{shot.at(body).photos}}, {}});
        }
        d.passes.push_back(std::move(pd));
      }
    }
    for (std::size_t i = 0; i < lacking.size(); ++i) bump(v.attention);
    std::stable_sort(d.passes.begin(), d.passes.end(), [](const PassDto& a, const PassDto& c) {
      return std::pair(a.at_ms, a.device) < std::pair(c.at_ms, c.device);
    });
    if (!d.passes.empty()) v.days.push_back(std::move(d));
  }
  return v;
}

namespace {

Ordered refs(const std::vector<PhotoRefDto>& ps) {
  Ordered out = Ordered::array();
  for (const auto& p : ps) out.push_back(to_json(p));
  return out;
}

Ordered detail(const BodyOutcomeDto& o) {
  using O = BodyOutcomeDto;
  if (const auto* f = std::get_if<O::Found>(&o.arm))
    return Ordered{{"photos", refs(f->photos)},
                   {"offsetMs", f->offset_ms},
                   {"windowMs", f->window_ms},
                   {"typed", f->typed},
                   {"secondUndecoded", f->second_undecoded ? to_json(*f->second_undecoded) : Ordered(nullptr)}};
  if (const auto* c = std::get_if<O::Contradicted>(&o.arm)) return Ordered{{"photos", refs(c->photos)}};
  if (const auto* n = std::get_if<O::NoneDecoded>(&o.arm))
    return Ordered{{"lookedAt", n->looked_at}, {"fromMs", n->from_ms}, {"toMs", n->to_ms}, {"nearest", refs(n->nearest)}};
  if (const auto* f = std::get_if<O::ForeignCode>(&o.arm))
    return Ordered{{"photo", to_json(f->photo)}, {"session", f->session}};
  return Ordered{{"photos", std::get<O::NoPassOnThisPhone>(o.arm).photos}};
}

}  // namespace

Ordered to_json(const BodyOutcomeDto& o) {
  static constexpr std::string_view tags[] = {"found",        "contradicted", "none-decoded", "nothing-shot-nearby",
                                              "foreign-code", "no-pass-on-this-phone"};
  Ordered out{{"outcome", tags[o.arm.index()]}};
  if (!std::holds_alternative<BodyOutcomeDto::NothingShotNearby>(o.arm)) out["detail"] = detail(o);
  return out;
}

Ordered to_json(const CalibrationView& v) {
  Ordered days = Ordered::array();
  for (const auto& d : v.days) {
    Ordered passes = Ordered::array();
    for (const auto& p : d.passes) {
      Ordered bodies = Ordered::array();
      for (const auto& r : p.bodies)
        bodies.push_back(Ordered{{"body", r.body}, {"model", r.model}, {"outcome", to_json(r.outcome)},
                                 {"designated", refs(r.designated)}});
      passes.push_back(Ordered{{"device", p.device},
                               {"phone", p.phone ? Ordered(*p.phone) : Ordered(nullptr)},
                               {"atMs", p.at_ms},
                               {"zoneKnown", p.zone_known},
                               {"bodies", std::move(bodies)}});
    }
    days.push_back(Ordered{{"day", d.day}, {"passes", std::move(passes)}});
  }
  Ordered refused = nullptr;
  if (v.refused) refused = Ordered{{"body", v.refused->body}, {"devices", v.refused->devices}};
  return Ordered{{"days", std::move(days)}, {"refused", std::move(refused)}, {"attention", v.attention}};
}

}  // namespace pexa_scan::calibration

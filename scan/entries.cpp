// One photo's entry of the photos view, built from the matcher's answer and the job-wide inputs.
#include <algorithm>
#include <charconv>

#include "core/clock/saturate.hpp"
#include "scan/evidence.hpp"
#include "scan/matching_pass.hpp"
#include "scan/thumb_key.hpp"

namespace pexa_scan {

namespace {

using namespace assign;
using pexa_core::clock::sat_add;
using pexa_core::clock::zone_ms;
using pexa_core::event::EventId;
using pexa_core::event::IndexedTap;
using pexa_core::event::SubjectSet;
using pexa_core::event::TapSubject;
using pexa_core::matching::FrameAssignment;
using pexa_core::matching::FrameStatus;
using pexa_core::photo::PhotoMeta;

std::int64_t phone_zone(const DeviceJournals& j, const std::string& device) {
  const auto z = j.zones.find(device);
  return z == j.zones.end() ? 0 : zone_ms(z->second);
}

const ReadingWindow* window_of(const ClockEvidence& ev, const std::string& photo) {
  const auto w = std::lower_bound(ev.windows.begin(), ev.windows.end(), photo,
                                  [](const ReadingWindow& a, const std::string& p) { return a.photo < p; });
  return w != ev.windows.end() && w->photo == photo ? &*w : nullptr;
}

// The zone term of a window's phone: its pass's zone, else the phone's, else nothing.
std::int64_t window_zone(const DeviceJournals& j, const ReadingWindow& w, const Pass** pass) {
  const auto p = window_midpoint(j.passes, w);
  *pass = p ? &j.passes[*p] : nullptr;
  if (*pass) return (*pass)->zone ? zone_ms(*(*pass)->zone) : 0;
  return phone_zone(j, w.device);
}

// The first of a phone's taps (kept in sequence order) with this id, else the end.
std::vector<const IndexedTap*>::const_iterator find_tap(const DeviceTaps& d, const EventId& id) {
  auto it = std::lower_bound(d.taps.begin(), d.taps.end(), id.seq,
                             [](const IndexedTap* t, std::uint64_t seq) { return t->id.seq < seq; });
  for (; it != d.taps.end() && (*it)->id.seq == id.seq; ++it)
    if ((*it)->id == id) return it;
  return d.taps.end();
}

struct Builder {
  const EntryContext& ctx;
  const PhotoMeta& meta;
  std::int64_t zone_term = 0;

  SubjectRefDto ref(const SubjectRef& r) const {
    SubjectRefDto d{r, ctx.lookups.list_keys ? ctx.lookups.list_keys(r) : std::nullopt};
    if (!d.key && r.is_issued()) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, std::get<SubjectRef::Issued>(r.arm).subject_id).ptr;
      std::string& key = d.key.emplace("subject:");
      key.append(digits, end);
    }
    return d;
  }
  std::vector<SubjectRefDto> refs(const std::vector<SubjectRef>& rs) const {
    std::vector<SubjectRefDto> out;
    out.reserve(rs.size());
    for (const auto& r : rs) out.push_back(ref(r));
    return out;
  }
  GroupReadingDto group(const GroupAnchor& g) const {
    return ctx.lookups.names && ctx.lookups.names->read_group ? ctx.lookups.names->read_group(g) : GroupReadingDto{};
  }
  TapNamesDto names(const TapSubject& s) const {
    if (const auto* n = s.get<TapSubject::Named>()) return {refs(n->subjects.refs())};
    if (const auto* g = s.get<TapSubject::Group>()) return {Boxed<GroupReadingDto>(group({g->anchor, g->field}))};
    if (s.get<TapSubject::Undone>()) return {TapNamesDto::Undone{}};
    return {TapNamesDto::Unsettled{}};
  }
  std::int64_t shown(std::int64_t at) const { return sat_add(at, zone_term); }
  const DeviceTaps* phone(const std::string& device) const {
    if (!ctx.matched) return nullptr;
    const auto d = ctx.matched->devices.find(device);
    return d == ctx.matched->devices.end() ? nullptr : &d->second;
  }

  void offset(PhotoDto& p) {
    const auto* cal = ctx.placement.calibrated();
    if (!cal) return;
    const auto rec = std::find_if(cal->records.begin(), cal->records.end(),
                                  [&](const auto& r) { return r.body == meta.body; });
    if (rec == cal->records.end()) return;
    const auto& zones = ctx.zone_terms[static_cast<std::size_t>(rec - cal->records.begin())];
    if (rec->entries.empty()) {
      zone_term = zones.front();
      return;
    }
    auto e = std::find_if(rec->entries.rbegin(), rec->entries.rend(),
                          [&](const auto& x) { return x.from_ms <= meta.shot_at_ms; });
    const auto& entry = e == rec->entries.rend() ? rec->entries.front() : *e;
    zone_term = zones[static_cast<std::size_t>(&entry - rec->entries.data())];
    if (!entry.offset_ms) return;
    p.offset_ms = sat_add(*entry.offset_ms, zone_term);
    std::int64_t c;
    if (!__builtin_add_overflow(meta.shot_at_ms, *p.offset_ms, &c)) p.corrected_at_ms = c;
  }

  void screen(PhotoDto& p) {
    const auto& j = ctx.journals;
    if (const auto* w = window_of(ctx.placement.evidence, p.id)) {
      const Pass* pass = nullptr;
      const std::int64_t z = window_zone(j, *w, &pass);
      const std::int64_t shown_ms = sat_add(w->screen_at_ms, z);
      p.device = w->device;
      p.calibration = CalibrationPhotoDto{pass ? display_ms(pass->at_ms, pass->zone) : shown_ms, shown_ms, w->device, {}};
    } else if (ctx.designated.contains(p.id)) {
      const auto n = nearest_by_time(j.passes, meta.shot_at_ms);
      if (!n) return;
      const Pass& pass = j.passes[*n];
      p.device = pass.device;
      p.calibration = CalibrationPhotoDto{display_ms(pass.at_ms, pass.zone), p.corrected_at_ms.value_or(meta.shot_at_ms),
                                         pass.device, {}};
    }
    if (p.calibration && ctx.lookups.device_names) p.calibration->phone = ctx.lookups.device_names(p.calibration->device);
  }

  std::optional<UnknownCodeDto> unknown_reason(const PhotoRow& row) const {
    switch (code_state_class(row, ctx.roster)) {
      case CodeStateClass::Checking: return UnknownCodeDto::Checking;
      case CodeStateClass::Stale: return UnknownCodeDto::Stale;
      case CodeStateClass::NoLongerMatches: return UnknownCodeDto::NoLongerMatches;
      case CodeStateClass::NotRead: return UnknownCodeDto::NotRead;
      case CodeStateClass::Unreadable: return UnknownCodeDto::Unreadable;
      case CodeStateClass::NotOnThisMachine: return UnknownCodeDto::NotOnThisMachine;
      case CodeStateClass::NoKey: return UnknownCodeDto::NoKey;
      case CodeStateClass::Untagged:
      case CodeStateClass::Current: return UnknownCodeDto::NamesNobody;
    }
    return UnknownCodeDto::NamesNobody;
  }

  // What one of the matched index's taps names, made once per pass.
  const EntryContext::TapShown& shown_tap(const IndexedTap& t) const {
    auto& kept = ctx.taps_shown[static_cast<std::size_t>(&t - ctx.matched->input.index.taps.data())];
    if (!kept) {
      kept.emplace();
      if (const auto* n = t.subject.named()) {
        kept->named = refs(n->refs());
        kept->names = TapNamesDto{*kept->named};
      } else {
        kept->names = names(t.subject);
      }
    }
    return *kept;
  }
  Shared<TapNamesDto> tap_names(const IndexedTap& t) const { return shown_tap(t).names; }
  // The people a filing names: the filed tap's list when the tap names them.
  SubjectRefList filed_refs(const IndexedTap* tap, const SubjectSet& named) const {
    if (tap && tap->subject.named() && *tap->subject.named() == named) return shown_tap(*tap).named;
    return refs(named.refs());
  }

  FallsEdgeDto tap_edge(const IndexedTap& t) const { return {FallsTapDto{shown(t.wall_ms), tap_names(t)}}; }

  std::optional<std::int64_t> mark_at(const DeviceTaps& d, std::uint64_t seq) const {
    const auto m = std::lower_bound(d.marks.begin(), d.marks.end(), std::pair<std::uint64_t, std::int64_t>{seq, INT64_MIN});
    if (m == d.marks.end() || m->first != seq) return std::nullopt;
    return shown(m->second);
  }

  // The falls of a tap found among the phone's taps.
  Boxed<FallsDto> falls(const DeviceTaps& d, std::vector<const IndexedTap*>::const_iterator it) const {
    Boxed<FallsDto> out;
    const IndexedTap& tap = **it;
    const EventId& id = tap.id;
    FallsDto& f = out.emplace();
    f.tap = {shown(tap.wall_ms), tap_names(tap)};
    if (it != d.taps.begin()) {
      f.before = tap_edge(**std::prev(it));
    } else {
      FallsEdgeDto::Session s;
      if (!d.marks.empty() && d.marks.front().first < id.seq) s.at_ms = shown(d.marks.front().second);
      f.before = {s};
    }
    std::optional<std::uint64_t> upper;
    if (std::next(it) != d.taps.end()) {
      f.after = tap_edge(**std::next(it));
      upper = (*std::next(it))->id.seq;
    } else {
      FallsEdgeDto::Session s;
      if (!d.stops.empty() && d.stops.back() > id.seq) {
        upper = d.stops.back();
        s.at_ms = mark_at(d, *upper);
      }
      f.after = {s};
    }
    for (const auto& [seq, at] : d.resumes)
      if (seq > id.seq && (!upper || seq < *upper)) f.resumes.push_back(shown(at));
    return out;
  }
};

bool filed_by_tap_status(FrameStatus s) { return s == FrameStatus::Assigned || s == FrameStatus::Boundary; }

}  // namespace

std::vector<std::vector<std::int64_t>> zone_terms(const DeviceJournals& journals, const PlacementInputs& placement) {
  std::vector<std::vector<std::int64_t>> out;
  const auto* cal = placement.calibrated();
  if (!cal) return out;
  out.reserve(cal->records.size());
  for (const auto& rec : cal->records) {
    auto& zones = out.emplace_back();
    if (rec.entries.empty()) zones.push_back(phone_zone(journals, rec.phone));
    for (const auto& entry : rec.entries) {
      const ReadingWindow* w =
          entry.photos.empty() ? nullptr : window_of(placement.evidence, entry.photos.front());
      const Pass* pass = nullptr;
      zones.push_back(w ? window_zone(journals, *w, &pass) : phone_zone(journals, rec.phone));
    }
  }
  return out;
}

void photo_entry(const EntryContext& ctx, const PhotoRow& row, const pexa_photo::ImageKeyChars& image_key, bool screen,
                 const FrameAssignment* a, PhotoDto& p,
                 std::map<std::string, GroupAnchor>& matched_targets) {
  const PhotoMeta& meta = *row.meta;
  Builder b{ctx, meta};
  p.id = row.id;
  p.image_prefix = ctx.image_prefix;
  p.image_key = image_key;
  p.body = meta.body;
  p.model = meta.model;
  p.shot_at_ms = meta.shot_at_ms;
  p.orientation = meta.orientation;
  p.width = meta.width;
  p.height = meta.height;

  b.offset(p);
  if (screen) b.screen(p);

  // The tap the matcher filed the photo under, among its phone's taps.
  const DeviceTaps* filed_phone = a && a->tap ? b.phone(a->tap->device) : nullptr;
  const auto filed = filed_phone ? find_tap(*filed_phone, *a->tap) : std::vector<const IndexedTap*>::const_iterator{};
  const IndexedTap* filed_tap = filed_phone && filed != filed_phone->taps.end() ? *filed : nullptr;

  const bool held = ctx.matched && ctx.matched->held_readings.contains(p.id);
  if (screen) {
    p.status = FrameStatusDto::CalibrationFrame;
  } else if (a) {
    p.status = to_dto(a->status);
    if (held && (a->status == FrameStatus::BeforeFirstTap || a->status == FrameStatus::Uncalibrated))
      p.status = FrameStatusDto::AwaitingPhoneLog;
  }

  const auto* named = a && a->subject ? a->subject->named() : nullptr;
  const auto* grouped = a && a->subject ? a->subject->get<TapSubject::Group>() : nullptr;
  if (named && (pexa_core::matching::is_filed(a->status))) p.matched = b.filed_refs(filed_tap, *named);
  std::optional<GroupAnchor> matcher_group;
  if (grouped && a->tap) {
    matcher_group = GroupAnchor{grouped->anchor, grouped->field};
    p.matched_group = b.group(*matcher_group);
    matched_targets.insert_or_assign(p.id, *matcher_group);
  }

  const auto decision = ctx.decisions.find(p.id);
  if (decision != ctx.decisions.end()) {
    const Decision& d = decision->second;
    if (const auto* who = std::get_if<SubjectRef>(&d.to))
      p.subjects = std::vector<SubjectRefDto>{b.ref(*who)};
    else if (const auto* g = std::get_if<pexa_store::scan::GroupAnchor>(&d.to))
      p.group = b.group({g->anchor, g->field.text()});
    std::optional<GroupAnchor> from_group;
    if (d.from_group) from_group = GroupAnchor{d.from_group->anchor, d.from_group->field.text()};
    std::vector<SubjectRef> now;
    for (const auto& r : *p.matched) now.push_back(r.ref);
    p.moved = MovedDto{b.refs(d.from), from_group ? std::optional(b.group(*from_group)) : std::nullopt, d.at_ms,
                       now != d.from || matcher_group != from_group,
                       d.mark == Decision::Mark::Confirmed};
  } else {
    p.subjects = p.matched;
    p.group = p.matched_group;
  }

  if (a && a->tagged) {
    if (const auto* s = a->tagged->subjects())
      p.tagged = TaggedDto{b.refs(*s)};
    else
      p.tagged = TaggedDto{*b.unknown_reason(row)};
  }
  if (a && a->status == FrameStatus::TagDisagrees && named) p.tapped = b.filed_refs(filed_tap, *named);

  if (a) {
    p.gap_before_ms = a->gap_before_ms;
    p.gap_after_ms = a->gap_after_ms;
  }
  if (filed_tap) {
    p.tap_at_ms = b.shown(filed_tap->wall_ms);
    p.falls = b.falls(*filed_phone, filed);
  }
  if (a && ctx.matched) {
    for (const auto& n : a->nearby) {
      const auto* d = b.phone(n.tap.device);
      const auto t = d ? find_tap(*d, n.tap) : decltype(d->taps.begin()){};
      if (!d || t == d->taps.end()) {
        p.nearby.clear();
        break;
      }
      p.nearby.push_back({b.shown((*t)->wall_ms), b.tap_names(**t),
                          a->tap == n.tap && filed_by_tap_status(a->status), !n.vouched.has_value()});
    }
  }

  if (!p.device && a) p.device = a->device;
  if (p.device && ctx.lookups.device_names) p.phone = ctx.lookups.device_names(*p.device);
  if (const auto f = ctx.placement.held.foreign_screens.find(p.id); f != ctx.placement.held.foreign_screens.end())
    p.foreign_screen = ForeignScreenDto{f->second, ctx.placement.held.by_session.contains(f->second)};
}

}  // namespace pexa_scan

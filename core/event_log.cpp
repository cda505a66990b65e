#include "core/event_log.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "core/event_tables.hpp"

namespace pexa_core::event {

std::int64_t Finding::job() const {
  return std::visit([](const auto& a) { return a.job; }, arm);
}

std::string_view meaning(Finding::Kind k) {
  switch (k) {
    case Finding::Kind::SeqGap:
      return "A run of positions never arrived.";
    case Finding::Kind::MissingSessionEnd:
      return "The session never declared itself done.";
    case Finding::Kind::TruncatedSession:
      return "The terminus promised positions that never arrived.";
    case Finding::Kind::EventsAfterSessionEnd:
      return "Events landed after the terminus.";
    case Finding::Kind::RepeatedSessionEnd:
      return "The session declared itself done more than once.";
    case Finding::Kind::InconsistentSessionEnd:
      return "The terminus cannot count its own run.";
    case Finding::Kind::ContestedSeq:
      return "One position answered more than one way.";
    case Finding::Kind::DanglingSupersession:
      return "A retraction of an event that never arrived.";
    case Finding::Kind::BranchedSupersession:
      return "One tap corrected two ways.";
    case Finding::Kind::MisdirectedSupersession:
      return "A retraction aimed at something that is not a tap.";
    case Finding::Kind::SupersessionAcrossActors:
      return "A correction by somebody other than the tap's author.";
    case Finding::Kind::ContestedBinding:
      return "A walk-up bound to two subjects.";
    case Finding::Kind::ForeignBinding:
      return "A binding written by a device other than the one that minted the reference.";
  }
  return {};
}

std::string_view name(Finding::Kind k) {
  switch (k) {
    case Finding::Kind::SeqGap:
      return "SeqGap";
    case Finding::Kind::MissingSessionEnd:
      return "MissingSessionEnd";
    case Finding::Kind::TruncatedSession:
      return "TruncatedSession";
    case Finding::Kind::EventsAfterSessionEnd:
      return "EventsAfterSessionEnd";
    case Finding::Kind::RepeatedSessionEnd:
      return "RepeatedSessionEnd";
    case Finding::Kind::InconsistentSessionEnd:
      return "InconsistentSessionEnd";
    case Finding::Kind::ContestedSeq:
      return "ContestedSeq";
    case Finding::Kind::DanglingSupersession:
      return "DanglingSupersession";
    case Finding::Kind::BranchedSupersession:
      return "BranchedSupersession";
    case Finding::Kind::MisdirectedSupersession:
      return "MisdirectedSupersession";
    case Finding::Kind::SupersessionAcrossActors:
      return "SupersessionAcrossActors";
    case Finding::Kind::ContestedBinding:
      return "ContestedBinding";
    case Finding::Kind::ForeignBinding:
      return "ForeignBinding";
  }
  return {};
}

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

using K = LogEventKind;

PositionView position_of(const LogEvent& e) { return PositionView{e.job_id, e.device_id, e.seq}; }

// The position a correction or a void takes back, in the superseding event's own job.
PositionView target_of(const LogEvent& e, const EventId& supersedes) {
  return PositionView{e.job_id, supersedes.device, supersedes.seq};
}

// A void that takes back one of its own device's records.
bool is_retraction(const LogEvent& e) {
  const auto* v = e.kind.get<K::Void>();
  return v && v->supersedes.device == e.device_id;
}

// Counted in a device's highest working position.
bool counts_as_working_position(const LogEventKind& k) {
  return !(k.is<K::ClockSync>() || k.is<K::Coverage>() || k.is<K::SubjectFlag>());
}

bool counts_as_work(const LogEventKind& k) {
  if (const auto* r = k.get<K::Resume>()) return r->discarded > 0;
  return counts_as_working_position(k);
}

bool is_bookkeeping(const LogEventKind& k) { return !counts_as_working_position(k); }

bool is_contested(const ContestedPositions& contested, const PositionView& p) {
  return contested.find(p) != contested.end();
}

// A position with its device ranked: compares as the position does.
struct Pos {
  std::int64_t job = 0;
  std::uint32_t device = 0;
  std::uint64_t seq = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
  friend std::strong_ordering operator<=>(const Pos&, const Pos&) = default;
};

// The merged events with their positions ranked, for lookups that touch no text.
struct Ranked {
  std::span<const LogEvent> events;
  std::vector<Pos> pos;  // parallel to events, ascending
  const tables::Devices& devices;

  // [first, last) of the events at a position.
  std::pair<std::size_t, std::size_t> at(const Pos& p) const {
    const auto range = std::equal_range(pos.begin(), pos.end(), p);
    return {static_cast<std::size_t>(range.first - pos.begin()), static_cast<std::size_t>(range.second - pos.begin())};
  }
  EventId id(const Pos& p) const { return EventId{std::string(devices.name(p.device)), p.seq}; }
};

bool may_supersede(const LogEvent& target, const LogEvent& superseder) {
  const auto& k = target.kind;
  if (k.is<K::Tap>() || k.is<K::GroupTap>() || k.is<K::Correction>()) return true;
  if (k.is<K::Void>()) return superseder.kind.is<K::Void>();
  if (k.is<K::SessionEnd>()) return superseder.kind.is<K::Void>() && superseder.device_id == target.device_id;
  return false;
}

// What the per-device checks need of an event.
enum Trait : std::uint8_t {
  kWorkingPosition = 1,
  kWork = 2,
  kResume = 4,
};

std::uint8_t traits_of(const LogEventKind& k) {
  std::uint8_t t = 0;
  if (counts_as_working_position(k)) t |= kWorkingPosition;
  if (counts_as_work(k)) t |= kWork;
  if (k.is<K::Resume>()) t |= kResume;
  return t;
}

// One device's run of the log: its positions and their traits, in log order.
void check_device(std::int64_t job, const std::string& device, std::span<const Pos> run,
                  std::span<const std::uint8_t> traits, const SessionEndsByDevice& ends, std::vector<Finding>& out) {
  std::optional<std::uint64_t> highest_working;
  bool work = false;
  bool non_resume = false;
  std::optional<std::uint64_t> previous;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const std::uint64_t seq = run[i].seq;
    if (traits[i] & kWorkingPosition) highest_working = std::max(highest_working.value_or(0), seq);
    work = work || (traits[i] & kWork);
    non_resume = non_resume || !(traits[i] & kResume);
    if (previous && *previous == seq) continue;
    if (!previous) {
      if (seq > 1) out.push_back(Finding::SeqGap{job, device, 1, seq - 1});
    } else {
      const std::uint64_t next = *previous == kMaxU64 ? kMaxU64 : *previous + 1;
      if (next < seq) out.push_back(Finding::SeqGap{job, device, next, seq - 1});
    }
    previous = seq;
  }
  const std::uint64_t highest = run.back().seq;

  const auto found = ends.find(DeviceKeyView{job, device});
  std::vector<SessionEndPair> open;
  if (found != ends.end()) {
    const SessionEnds& s = found->second;
    for (const auto* list : {&s.standing, &s.uncertain, &s.retracted}) {
      for (const auto& pair : *list) {
        if (pair.last_seq > highest) out.push_back(Finding::TruncatedSession{job, device, highest + 1, pair.last_seq});
      }
    }
    open = s.standing;
    open.insert(open.end(), s.uncertain.begin(), s.uncertain.end());
    std::sort(open.begin(), open.end());
  }

  if (open.empty()) {
    const bool bookkeeping_only = non_resume && !work;
    if (!bookkeeping_only) out.push_back(Finding::MissingSessionEnd{job, device});
  }
  if (open.size() >= 2) {
    std::vector<std::uint64_t> at;
    at.reserve(open.size());
    for (const auto& pair : open) at.push_back(pair.seq);
    out.push_back(Finding::RepeatedSessionEnd{job, device, std::move(at)});
  }
  for (const auto& pair : open) {
    if (highest_working && *highest_working > pair.seq) {
      out.push_back(Finding::EventsAfterSessionEnd{job, device, pair.seq, *highest_working});
    }
    if (pair.last_seq < pair.seq) out.push_back(Finding::InconsistentSessionEnd{job, device, pair.seq, pair.last_seq});
  }
}

// `superseders`: the log positions of the corrections and voids, ascending.
void check_supersessions(const Ranked& log, std::span<const std::uint32_t> superseders, std::vector<Finding>& out) {
  struct Supersession {
    Pos target;
    Pos by;  // the superseding event's own position
    bool operator==(const Supersession&) const = default;
    std::strong_ordering operator<=>(const Supersession&) const = default;
  };
  std::vector<Supersession> all;
  all.reserve(superseders.size());
  for (const std::uint32_t i : superseders) {
    const LogEvent& e = log.events[i];
    const EventId* s = tables::supersedes_of(e.kind);
    all.push_back(Supersession{Pos{e.job_id, log.devices.of(s->device), s->seq}, log.pos[i]});
  }
  // Superseders of one target in id order; a position held twice supersedes once.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());

  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    while (j < all.size() && all[j].target == all[i].target) ++j;
    const Pos target = all[i].target;
    const std::int64_t job = target.job;
    const std::span<const Supersession> by(all.data() + i, j - i);
    i = j;

    if (by.size() >= 2) {
      std::vector<EventId> ids;
      ids.reserve(by.size());
      for (const auto& s : by) ids.push_back(log.id(s.by));
      out.push_back(Finding::BranchedSupersession{job, log.id(target), std::move(ids)});
    }
    const auto [t_first, t_last] = log.at(target);
    for (const auto& s : by) {
      const std::string device(log.devices.name(s.by.device));
      if (t_first == t_last) {
        out.push_back(Finding::DanglingSupersession{job, device, log.id(s.by), log.id(target)});
        continue;
      }
      const LogEvent& t = log.events[t_last - 1];
      const auto [s_first, s_last] = log.at(s.by);
      const LogEvent& sup = log.events[s_last - 1];
      const bool contested = s_last - s_first >= 2 || t_last - t_first >= 2;
      if (!contested && sup.actor_id != t.actor_id) {
        out.push_back(
            Finding::SupersessionAcrossActors{job, device, log.id(s.by), log.id(target), sup.actor_id, t.actor_id});
      }
      if (!may_supersede(t, sup)) {
        out.push_back(Finding::MisdirectedSupersession{job, device, log.id(s.by), log.id(target)});
      }
    }
  }
}

// `bindings`: the walk-up bindings of the log, in log order.
void check_bindings(std::span<const LogEvent* const> bindings, const OwnBinder* binder, std::vector<Finding>& out) {
  struct Binding {
    std::int64_t job;
    const ProvisionalRef* provisional;
    std::int64_t subject_id;
    bool operator<(const Binding& o) const {
      return std::tie(job, *provisional, subject_id) < std::tie(o.job, *o.provisional, o.subject_id);
    }
  };
  std::vector<Binding> bound;
  for (const LogEvent* e : bindings) {
    const auto* b = e->kind.get<K::SubjectBound>();
    if (!binding_counts(*e, b->provisional, binder)) {
      out.push_back(Finding::ForeignBinding{e->job_id, e->device_id, b->provisional});
      continue;
    }
    bound.push_back(Binding{e->job_id, &b->provisional, b->subject_id});
  }
  std::sort(bound.begin(), bound.end());
  for (std::size_t i = 0; i < bound.size();) {
    std::size_t j = i;
    std::vector<std::int64_t> subjects;
    while (j < bound.size() && bound[j].job == bound[i].job && *bound[j].provisional == *bound[i].provisional) {
      if (subjects.empty() || subjects.back() != bound[j].subject_id) subjects.push_back(bound[j].subject_id);
      ++j;
    }
    if (subjects.size() >= 2) out.push_back(Finding::ContestedBinding{bound[i].job, *bound[i].provisional, subjects});
    i = j;
  }
}

}  // namespace

ContestedPositions contested_positions(std::span<const LogEvent> events) {
  ContestedPositions out;
  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i + 1;
    while (j < events.size() && position_of(events[j]) == position_of(events[i])) ++j;
    if (j - i >= 2) {
      const std::uint64_t n = j - i;
      out.emplace_hint(out.end(), Position{events[i].job_id, events[i].device_id, events[i].seq},
                       n > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(n));
    }
    i = j;
  }
  return out;
}

SessionEndsByDevice tables::session_ends_of(std::span<const LogEvent* const> voids,
                                            std::span<const LogEvent* const> ends,
                                            const std::function<bool(const LogEvent&)>& contested) {
  // Positions taken back by their own device: true when only by a retraction whose own position
  // is contested (uncertain), false once any uncontested retraction names it.
  std::map<PositionView, bool> marks;
  for (const LogEvent* e : voids) {
    if (!is_retraction(*e)) continue;
    const bool uncertain = contested(*e);
    const auto target = target_of(*e, e->kind.get<K::Void>()->supersedes);
    auto [it, inserted] = marks.emplace(target, uncertain);
    if (!inserted) it->second = it->second && uncertain;
  }

  SessionEndsByDevice out;
  for (const LogEvent* e : ends) {
    const auto* end = e->kind.get<K::SessionEnd>();
    auto it = out.find(DeviceKeyView{e->job_id, e->device_id});
    if (it == out.end()) it = out.emplace(DeviceKey{e->job_id, e->device_id}, SessionEnds{}).first;
    const SessionEndPair pair{e->seq, end->last_seq};
    const auto mark = marks.find(position_of(*e));
    if (mark != marks.end() && !mark->second) {
      it->second.retracted.push_back(pair);
    } else if (mark != marks.end() || contested(*e)) {
      it->second.uncertain.push_back(pair);
    } else {
      it->second.standing.push_back(pair);
    }
  }
  return out;
}

SessionEndsByDevice session_ends(std::span<const LogEvent> events, const ContestedPositions& contested) {
  std::vector<const LogEvent*> voids;
  std::vector<const LogEvent*> ends;
  for (const LogEvent& e : events) {
    if (e.kind.is<K::Void>()) voids.push_back(&e);
    if (e.kind.is<K::SessionEnd>()) ends.push_back(&e);
  }
  return tables::session_ends_of(voids, ends,
                                 [&contested](const LogEvent& e) { return is_contested(contested, position_of(e)); });
}

FlagResolutions tables::flag_resolutions_of(std::span<const LogEvent* const> flags, std::string_view device_id,
                                            std::int64_t job_id) {
  // Every flag with its instant; per (subject, flag) the largest rank decides, and of equal ranks
  // the first in natural order.
  struct Deciding {
    const LogEvent* event;
    const LogEventKind::SubjectFlag* flag;
    std::int64_t effective;
    std::uint32_t order;
  };
  auto rank = [](const Deciding& d) {
    return std::make_tuple(d.effective, std::string_view(d.event->device_id), d.event->seq, d.flag->state,
                           d.flag->after_ms);
  };
  std::vector<Deciding> all;
  all.reserve(flags.size());
  for (const LogEvent* e : flags) {
    const auto* f = e->kind.get<K::SubjectFlag>();
    all.push_back(Deciding{e, f, effective_ms(e->wall_ms, f->after_ms), static_cast<std::uint32_t>(all.size())});
  }
  auto key_less = [](const Deciding& a, const Deciding& b) {
    const auto* x = std::get_if<SubjectRef::Issued>(&a.flag->subject.arm);
    const auto* y = std::get_if<SubjectRef::Issued>(&b.flag->subject.arm);
    if (x && y) {
      if (x->subject_id != y->subject_id) return x->subject_id < y->subject_id;
    } else if (const auto order = a.flag->subject <=> b.flag->subject; order != 0) {
      return order < 0;
    }
    return a.flag->flag < b.flag->flag;
  };
  std::sort(all.begin(), all.end(), [&key_less](const Deciding& a, const Deciding& b) {
    if (key_less(a, b)) return true;
    if (key_less(b, a)) return false;
    return a.order < b.order;
  });

  FlagResolutions out;
  out.job_id = job_id;
  for (std::size_t i = 0; i < all.size();) {
    const Deciding* best = &all[i];
    std::size_t j = i + 1;
    for (; j < all.size() && !key_less(all[i], all[j]); ++j) {
      // Among equal ranks the first in natural order keeps its place, in whatever order the
      // events were given.
      const auto order = rank(*best) <=> rank(all[j]);
      if (order < 0 || (order == 0 && *all[j].event < *best->event)) best = &all[j];
    }
    out.resolutions.push_back(FlagResolution{best->flag->subject, best->event->wall_ms, best->effective,
                                             best->flag->state, best->event->device_id == device_id,
                                             best->flag->flag});
    i = j;
  }
  return out;
}

FlagResolutions flag_resolutions(std::span<const LogEvent> events, std::string_view device_id, std::int64_t job_id) {
  std::vector<const LogEvent*> flags;
  for (const LogEvent& e : events) {
    if (e.job_id == job_id && e.kind.is<K::SubjectFlag>()) flags.push_back(&e);
  }
  return tables::flag_resolutions_of(flags, device_id, job_id);
}

bool journal_records_work(std::span<const LogEvent> events, std::string_view device_id, std::int64_t job_id) {
  bool bookkeeping = false;
  for (const LogEvent& e : events) {
    if (e.job_id != job_id || e.device_id != device_id) continue;
    if (counts_as_work(e.kind)) return true;
    bookkeeping = bookkeeping || is_bookkeeping(e.kind);
  }
  return !bookkeeping;
}

bool binding_counts(const LogEvent& e, const ProvisionalRef& walk_up, const OwnBinder* binder) {
  if (walk_up.device == e.device_id) return true;
  return binder != nullptr && e.device_id == binder->device_id && binder->created.contains(walk_up);
}

MergedLog build_log(std::span<const LogEvent> input, const OwnBinder* binder) {
  // Rank every device id the events carry or aim at, so positions compare without their texts:
  // ids are numbered as first seen in one pass, and the numbers replaced by ranks after it.
  tables::Devices devices;
  struct Slot {
    Pos pos;
    std::uint32_t at;
  };
  std::vector<Slot> slots;
  slots.reserve(input.size());
  for (std::uint32_t i = 0; i < input.size(); ++i) {
    const LogEvent& e = input[i];
    slots.push_back(Slot{Pos{e.job_id, devices.add(e.device_id), e.seq}, i});
    if (const EventId* s = tables::supersedes_of(e.kind)) devices.add(s->device);
  }
  devices.seal();
  for (Slot& s : slots) s.pos.device = devices.rank_of_seen(s.pos.device);

  // Natural order: by position, then the whole event where two share a position.
  tables::sort_runs(slots, [](const Slot& a, const Slot& b) { return a.pos < b.pos; });
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t j = i + 1;
    while (j < slots.size() && slots[j].pos == slots[i].pos) ++j;
    if (j - i >= 2) {
      std::sort(slots.begin() + static_cast<std::ptrdiff_t>(i), slots.begin() + static_cast<std::ptrdiff_t>(j),
                [&input](const Slot& a, const Slot& b) { return input[a.at] < input[b.at]; });
    }
    i = j;
  }

  // Each distinct event once, noting on the way what the checks below read of it.
  MergedLog log;
  std::vector<Pos> pos;
  std::vector<std::uint8_t> traits;
  std::vector<std::uint32_t> voids, ends, superseders, bindings;
  log.events.reserve(slots.size());
  pos.reserve(slots.size());
  traits.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const LogEvent& e = input[slots[i].at];
    if (i > 0 && slots[i - 1].pos == slots[i].pos && input[slots[i - 1].at] == e) continue;
    const auto at = static_cast<std::uint32_t>(log.events.size());
    log.events.push_back(e);
    pos.push_back(slots[i].pos);
    traits.push_back(traits_of(e.kind));
    if (e.kind.is<K::Void>()) voids.push_back(at);
    if (e.kind.is<K::SessionEnd>()) ends.push_back(at);
    if (tables::supersedes_of(e.kind)) superseders.push_back(at);
    if (e.kind.is<K::SubjectBound>()) bindings.push_back(at);
  }
  slots = {};
  const Ranked ranked{log.events, std::move(pos), devices};
  const auto& events = ranked.events;
  auto& findings = log.findings;
  auto pointers = [&events](std::span<const std::uint32_t> at) {
    std::vector<const LogEvent*> out;
    out.reserve(at.size());
    for (const std::uint32_t i : at) out.push_back(&events[i]);
    return out;
  };

  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i + 1;
    while (j < events.size() && ranked.pos[j] == ranked.pos[i]) ++j;
    if (j - i >= 2) {
      const std::uint64_t n = j - i;
      const std::uint32_t variants = n > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(n);
      findings.push_back(Finding::ContestedSeq{events[i].job_id, events[i].device_id, events[i].seq, variants});
    }
    i = j;
  }

  // Contested: a neighbour in natural order holds the same position.
  const auto contested = [&ranked](const LogEvent& e) {
    const auto i = static_cast<std::size_t>(&e - ranked.events.data());
    return (i > 0 && ranked.pos[i - 1] == ranked.pos[i]) ||
           (i + 1 < ranked.pos.size() && ranked.pos[i + 1] == ranked.pos[i]);
  };
  const SessionEndsByDevice session = tables::session_ends_of(pointers(voids), pointers(ends), contested);
  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i + 1;
    while (j < events.size() && ranked.pos[j].job == ranked.pos[i].job && ranked.pos[j].device == ranked.pos[i].device) ++j;
    if (binder == nullptr || events[i].device_id != binder->device_id)
      check_device(events[i].job_id, events[i].device_id, std::span<const Pos>(ranked.pos).subspan(i, j - i),
                   std::span<const std::uint8_t>(traits).subspan(i, j - i), session, findings);
    i = j;
  }
  check_supersessions(ranked, superseders, findings);
  check_bindings(pointers(bindings), binder, findings);

  std::stable_sort(findings.begin(), findings.end());
  return log;
}

}  // namespace pexa_core::event

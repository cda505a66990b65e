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

// Events (in natural order) whose position is `p`.
std::span<const LogEvent> at_position(std::span<const LogEvent> events, const PositionView& p) {
  auto lo = std::lower_bound(events.begin(), events.end(), p,
                             [](const LogEvent& e, const PositionView& q) { return position_of(e) < q; });
  auto hi = std::upper_bound(lo, events.end(), p,
                             [](const PositionView& q, const LogEvent& e) { return q < position_of(e); });
  return std::span<const LogEvent>(lo, hi);
}

EventId id_of(const PositionView& p) { return EventId{std::string(p.device_id), p.seq}; }

bool may_supersede(const LogEvent& target, const LogEvent& superseder) {
  const auto& k = target.kind;
  if (k.is<K::Tap>() || k.is<K::GroupTap>() || k.is<K::Correction>()) return true;
  if (k.is<K::Void>()) return superseder.kind.is<K::Void>();
  if (k.is<K::SessionEnd>()) return superseder.kind.is<K::Void>() && superseder.device_id == target.device_id;
  return false;
}

void check_device(std::span<const LogEvent> run, const SessionEndsByDevice& ends, std::vector<Finding>& out) {
  const std::int64_t job = run.front().job_id;
  const std::string& device = run.front().device_id;

  std::optional<std::uint64_t> highest_working;
  bool work = false;
  bool non_resume = false;
  std::optional<std::uint64_t> previous;
  for (const LogEvent& e : run) {
    if (counts_as_working_position(e.kind)) highest_working = std::max(highest_working.value_or(0), e.seq);
    work = work || counts_as_work(e.kind);
    non_resume = non_resume || !e.kind.is<K::Resume>();
    if (previous && *previous == e.seq) continue;
    if (!previous) {
      if (e.seq > 1) out.push_back(Finding::SeqGap{job, device, 1, e.seq - 1});
    } else {
      const std::uint64_t next = *previous == kMaxU64 ? kMaxU64 : *previous + 1;
      if (next < e.seq) out.push_back(Finding::SeqGap{job, device, next, e.seq - 1});
    }
    previous = e.seq;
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

struct Supersession {
  PositionView target;
  PositionView by;  // the superseding event's own position
};

void check_supersessions(std::span<const LogEvent> events, const ContestedPositions& contested,
                         std::vector<Finding>& out) {
  std::vector<Supersession> all;
  for (const LogEvent& e : events) {
    if (const EventId* s = tables::supersedes_of(e.kind)) all.push_back(Supersession{target_of(e, *s), position_of(e)});
  }
  std::sort(all.begin(), all.end(), [](const Supersession& a, const Supersession& b) {
    return std::tie(a.target, a.by) < std::tie(b.target, b.by);
  });

  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    while (j < all.size() && all[j].target == all[i].target) ++j;
    const PositionView target = all[i].target;
    const std::int64_t job = target.job_id;
    // Superseders in EventId order without repeats (the job is the target's for all of them).
    std::vector<PositionView> by;
    for (std::size_t k = i; k < j; ++k) {
      if (by.empty() || !(by.back() == all[k].by)) by.push_back(all[k].by);
    }
    i = j;

    if (by.size() >= 2) {
      std::vector<EventId> ids;
      ids.reserve(by.size());
      for (const auto& s : by) ids.push_back(id_of(s));
      out.push_back(Finding::BranchedSupersession{job, id_of(target), std::move(ids)});
    }
    const auto targets = at_position(events, target);
    for (const auto& s : by) {
      if (targets.empty()) {
        out.push_back(Finding::DanglingSupersession{job, std::string(s.device_id), id_of(s), id_of(target)});
        continue;
      }
      const LogEvent& t = targets.back();
      const LogEvent& sup = at_position(events, s).back();
      if (!is_contested(contested, s) && !is_contested(contested, target) && sup.actor_id != t.actor_id) {
        out.push_back(Finding::SupersessionAcrossActors{job, std::string(s.device_id), id_of(s), id_of(target),
                                                        sup.actor_id, t.actor_id});
      }
      if (!may_supersede(t, sup)) {
        out.push_back(Finding::MisdirectedSupersession{job, std::string(s.device_id), id_of(s), id_of(target)});
      }
    }
  }
}

void check_bindings(std::span<const LogEvent> events, std::vector<Finding>& out) {
  struct Binding {
    std::int64_t job;
    const ProvisionalRef* provisional;
    std::int64_t subject_id;
    bool operator<(const Binding& o) const {
      return std::tie(job, *provisional, subject_id) < std::tie(o.job, *o.provisional, o.subject_id);
    }
  };
  std::vector<Binding> bound;
  for (const LogEvent& e : events) {
    const auto* b = e.kind.get<K::SubjectBound>();
    if (!b) continue;
    if (b->provisional.device != e.device_id) {
      out.push_back(Finding::ForeignBinding{e.job_id, e.device_id, b->provisional});
      continue;
    }
    bound.push_back(Binding{e.job_id, &b->provisional, b->subject_id});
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

SessionEndsByDevice session_ends(std::span<const LogEvent> events, const ContestedPositions& contested) {
  // Positions taken back by their own device: true when only by a retraction whose own position
  // is contested (uncertain), false once any uncontested retraction names it.
  std::map<PositionView, bool> marks;
  for (const LogEvent& e : events) {
    if (!is_retraction(e)) continue;
    const bool uncertain = is_contested(contested, position_of(e));
    const auto target = target_of(e, e.kind.get<K::Void>()->supersedes);
    auto [it, inserted] = marks.emplace(target, uncertain);
    if (!inserted) it->second = it->second && uncertain;
  }

  SessionEndsByDevice out;
  for (const LogEvent& e : events) {
    const auto* end = e.kind.get<K::SessionEnd>();
    if (!end) continue;
    auto it = out.find(DeviceKeyView{e.job_id, e.device_id});
    if (it == out.end()) it = out.emplace(DeviceKey{e.job_id, e.device_id}, SessionEnds{}).first;
    const SessionEndPair pair{e.seq, end->last_seq};
    const auto mark = marks.find(position_of(e));
    if (mark != marks.end() && !mark->second) {
      it->second.retracted.push_back(pair);
    } else if (is_contested(contested, position_of(e)) || mark != marks.end()) {
      it->second.uncertain.push_back(pair);
    } else {
      it->second.standing.push_back(pair);
    }
  }
  return out;
}

FlagResolutions flag_resolutions(std::span<const LogEvent> events, std::string_view device_id, std::int64_t job_id) {
  struct Deciding {
    const LogEvent* event;
    const LogEventKind::SubjectFlag* flag;
    std::int64_t effective;
  };
  auto rank = [](const Deciding& d) {
    return std::make_tuple(d.effective, std::string_view(d.event->device_id), d.event->seq, d.flag->state,
                           d.flag->after_ms);
  };
  std::map<std::pair<SubjectRef, FlagKind>, Deciding> last;
  for (const LogEvent& e : events) {
    if (e.job_id != job_id) continue;
    const auto* f = e.kind.get<K::SubjectFlag>();
    if (!f) continue;
    const Deciding d{&e, f, effective_ms(e.wall_ms, f->after_ms)};
    auto [it, inserted] = last.try_emplace(std::make_pair(f->subject, f->flag), d);
    if (!inserted && rank(it->second) < rank(d)) it->second = d;
  }
  FlagResolutions out;
  out.job_id = job_id;
  out.resolutions.reserve(last.size());
  for (const auto& [key, d] : last) {
    out.resolutions.push_back(FlagResolution{key.first, d.event->wall_ms, d.effective, d.flag->state,
                                             d.event->device_id == device_id, key.second});
  }
  return out;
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

MergedLog build_log(std::span<const LogEvent> input) {
  std::vector<const LogEvent*> order;
  order.reserve(input.size());
  for (const LogEvent& e : input) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](const LogEvent* a, const LogEvent* b) { return *a < *b; });
  order.erase(std::unique(order.begin(), order.end(), [](const LogEvent* a, const LogEvent* b) { return *a == *b; }),
              order.end());

  MergedLog log;
  log.events.reserve(order.size());
  for (const LogEvent* e : order) log.events.push_back(*e);
  const std::span<const LogEvent> events(log.events);
  auto& findings = log.findings;

  const ContestedPositions contested = contested_positions(events);
  for (const auto& [p, n] : contested) findings.push_back(Finding::ContestedSeq{p.job_id, p.device_id, p.seq, n});

  const SessionEndsByDevice ends = session_ends(events, contested);
  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i + 1;
    while (j < events.size() && events[j].job_id == events[i].job_id && events[j].device_id == events[i].device_id) ++j;
    check_device(events.subspan(i, j - i), ends, findings);
    i = j;
  }
  check_supersessions(events, contested, findings);
  check_bindings(events, findings);

  std::stable_sort(findings.begin(), findings.end());
  return log;
}

}  // namespace pexa_core::event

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

void check_supersessions(const Ranked& log, std::vector<Finding>& out) {
  struct Supersession {
    Pos target;
    Pos by;  // the superseding event's own position
    bool operator==(const Supersession&) const = default;
    std::strong_ordering operator<=>(const Supersession&) const = default;
  };
  std::vector<Supersession> all;
  for (std::size_t i = 0; i < log.events.size(); ++i) {
    const LogEvent& e = log.events[i];
    if (const EventId* s = tables::supersedes_of(e.kind)) {
      all.push_back(Supersession{Pos{e.job_id, log.devices.of(s->device), s->seq}, log.pos[i]});
    }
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
  // Rank every device id the events carry or aim at, so positions compare without their texts.
  tables::Devices devices;
  for (const LogEvent& e : input) {
    devices.add(e.device_id);
    if (const EventId* s = tables::supersedes_of(e.kind)) devices.add(s->device);
  }
  devices.seal();

  struct Slot {
    Pos pos;
    std::uint32_t at;
  };
  std::vector<Slot> slots;
  slots.reserve(input.size());
  tables::RankCursor rank(devices);
  for (std::uint32_t i = 0; i < input.size(); ++i) {
    const LogEvent& e = input[i];
    slots.push_back(Slot{Pos{e.job_id, rank(e.device_id), e.seq}, i});
  }
  // Natural order: by position, then the whole event where two share a position.
  std::sort(slots.begin(), slots.end(), [&input](const Slot& a, const Slot& b) {
    if (a.pos != b.pos) return a.pos < b.pos;
    return input[a.at] < input[b.at];
  });

  MergedLog log;
  std::vector<Pos> pos;
  log.events.reserve(slots.size());
  pos.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const LogEvent& e = input[slots[i].at];
    if (i > 0 && slots[i - 1].pos == slots[i].pos && input[slots[i - 1].at] == e) continue;
    log.events.push_back(e);
    pos.push_back(slots[i].pos);
  }
  slots = {};
  const Ranked ranked{log.events, std::move(pos), devices};
  const auto& events = ranked.events;
  auto& findings = log.findings;

  ContestedPositions contested;
  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i + 1;
    while (j < events.size() && ranked.pos[j] == ranked.pos[i]) ++j;
    if (j - i >= 2) {
      const std::uint64_t n = j - i;
      const std::uint32_t variants = n > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(n);
      contested.emplace_hint(contested.end(), Position{events[i].job_id, events[i].device_id, events[i].seq}, variants);
      findings.push_back(Finding::ContestedSeq{events[i].job_id, events[i].device_id, events[i].seq, variants});
    }
    i = j;
  }

  const SessionEndsByDevice ends = session_ends(events, contested);
  for (std::size_t i = 0; i < events.size();) {
    std::size_t j = i + 1;
    while (j < events.size() && ranked.pos[j].job == ranked.pos[i].job && ranked.pos[j].device == ranked.pos[i].device) ++j;
    check_device(events.subspan(i, j - i), ends, findings);
    i = j;
  }
  check_supersessions(ranked, findings);
  check_bindings(events, findings);

  std::stable_sort(findings.begin(), findings.end());
  return log;
}

}  // namespace pexa_core::event

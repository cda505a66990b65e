#include "core/timeline.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/event_tables.hpp"
#include "core/tap_index.hpp"

namespace pexa_core::event {

namespace {

using K = LogEventKind;
using tables::IdView;
using tables::id_view;

// Supersession chains are followed for at most this many lookups.
constexpr int kMaxChainLookups = 32;

struct Drawn {
  SubjectEntry entry;
  std::int64_t sort_ms = 0;
  int rank = 0;
};

class Person {
 public:
  explicit Person(std::vector<SubjectRef> refs) : refs_(std::move(refs)) {}
  bool is(const SubjectRef& r) const { return std::binary_search(refs_.begin(), refs_.end(), r); }
  bool in(const SubjectSet& s) const {
    return std::any_of(s.begin(), s.end(), [this](const SubjectRef& r) { return is(r); });
  }
  const std::vector<SubjectRef>& refs() const { return refs_; }

 private:
  std::vector<SubjectRef> refs_;  // sorted, no repeats
};

// The given references, the issued ids they stand for through the index's bindings, and every
// walk-up bound to one of those ids. One step only.
Person person_of(std::span<const SubjectRef> given, const TapIndex& index) {
  std::set<std::int64_t> issued;
  for (const SubjectRef& r : given) {
    if (const auto id = r.subject_id()) issued.insert(*id);
  }
  for (const WalkUpBinding& b : index.bindings) {
    if (std::find(given.begin(), given.end(), SubjectRef(b.provisional)) != given.end()) issued.insert(b.subject_id);
  }
  std::vector<SubjectRef> refs(given.begin(), given.end());
  for (std::int64_t id : issued) refs.push_back(SubjectRef::issued(id));
  for (const WalkUpBinding& b : index.bindings) {
    if (issued.count(b.subject_id)) refs.push_back(SubjectRef(b.provisional));
  }
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  return Person(std::move(refs));
}

bool names_person(const TapSubject& s, const Person& p) {
  const SubjectSet* named = s.named();
  return named && p.in(*named);
}

// The walk-up references an event names that were minted on its own device.
template <class F>
void own_walk_ups(const LogEvent& e, F&& each) {
  auto one = [&](const SubjectRef& r) {
    if (const ProvisionalRef* p = r.provisional_ref(); p && p->device == e.device_id) each(*p);
  };
  if (const auto* t = e.kind.get<K::Tap>()) {
    for (const auto& r : t->subjects) one(r);
  } else if (const auto* c = e.kind.get<K::Correction>()) {
    for (const auto& r : c->subjects) one(r);
  } else if (const auto* b = e.kind.get<K::SubjectBound>()) {
    one(SubjectRef(b->provisional));
  } else if (const auto* v = e.kind.get<K::Coverage>()) {
    one(v->subject);
  } else if (const auto* f = e.kind.get<K::SubjectFlag>()) {
    one(f->subject);
  }
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

struct TimelineSource::Tables {
  Tables(std::span<const LogEvent> events, std::int64_t job_id) : job(events, job_id) {
    index = tables::tap_index_from(job, &tap_groups);
    // The index's entry of every group that has one, and each device's entries in the index's order.
    entry_at.assign(job.groups(), kNone);
    for (std::size_t i = 0; i < index.taps.size(); ++i) {
      if (entry_at[tap_groups[i]] == kNone) entry_at[tap_groups[i]] = i;
      const std::uint32_t device = job.key(tap_groups[i]).device;
      if (entries_by_device.size() <= device) entries_by_device.resize(device + 1);
      entries_by_device[device].push_back(i);
    }
  }
  const tables::JobTables job;
  std::vector<std::uint32_t> tap_groups;
  TapIndex index;
  std::vector<std::size_t> entry_at;
  std::vector<std::vector<std::size_t>> entries_by_device;
};

TimelineSource::TimelineSource(std::span<const LogEvent> events, std::int64_t job_id)
    : events_(events), job_id_(job_id), tables_(std::make_unique<const Tables>(events, job_id)) {}

TimelineSource::~TimelineSource() = default;

std::vector<SubjectEntry> subject_timeline(std::span<const LogEvent> events, std::int64_t job_id,
                                           std::span<const SubjectRef> refs, std::optional<std::string_view> device_id) {
  return subject_timeline(TimelineSource(events, job_id), refs, device_id);
}

std::vector<SubjectEntry> subject_timeline(const TimelineSource& source, std::span<const SubjectRef> refs,
                                           std::optional<std::string_view> device_id) {
  const std::span<const LogEvent> events = source.events_;
  const std::int64_t job_id = source.job_id_;
  const tables::JobTables& job = source.tables_->job;
  const TapIndex& index = source.tables_->index;
  const std::vector<std::size_t>& entry_at = source.tables_->entry_at;
  const std::vector<std::vector<std::size_t>>& entries_by_device = source.tables_->entries_by_device;
  const Person person = person_of(refs, index);
  if (person.refs().empty()) return {};
  auto entry_of = [&](std::optional<std::uint32_t> g) -> const IndexedTap* {
    return g && entry_at[*g] != kNone ? &index.taps[entry_at[*g]] : nullptr;
  };
  auto events_of = [&](const EventId& id) -> std::span<const LogEvent* const> {
    const auto g = job.group(id);
    return g ? job.events(*g) : std::span<const LogEvent* const>();
  };

  // The first tap on a walk-up's own device that names it added the person.
  std::set<IdView> adding;
  {
    std::set<const ProvisionalRef*> open;
    for (const SubjectRef& r : person.refs()) {
      if (const ProvisionalRef* p = r.provisional_ref()) open.insert(p);
    }
    for (const LogEvent& e : events) {
      if (open.empty()) break;
      const auto* t = e.kind.get<K::Tap>();
      if (e.job_id != job_id || !t) continue;
      for (auto it = open.begin(); it != open.end();) {
        if ((*it)->device == e.device_id && t->subjects.contains(SubjectRef(**it))) {
          adding.insert(id_view(e));
          it = open.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  // An "owed" note about a walk-up, written on its minting device before that device named the
  // walk-up anywhere else, is the app's own placeholder and draws nothing. The placeholder is
  // known by its id: every note held at that id is hidden with it.
  std::set<IdView> hidden;
  {
    std::set<ProvisionalRef> named_before;
    for (const LogEvent& e : events) {
      if (e.job_id != job_id) continue;
      if (const auto* c = e.kind.get<K::Coverage>(); c && c->state == CoverageState::Owed) {
        const ProvisionalRef* p = c->subject.provisional_ref();
        if (p && p->device == e.device_id && !named_before.count(*p)) hidden.insert(id_view(e));
      }
      own_walk_ups(e, [&](const ProvisionalRef& p) { named_before.insert(p); });
    }
  }

  std::vector<Drawn> drawn;
  auto draw = [&](const LogEvent& e, SubjectEntryKind kind, bool undone, std::int64_t sort_ms, int rank) {
    SubjectEntry entry{e.actor_id, e.id(), std::move(kind), e.wall_ms, device_id && e.device_id == *device_id, undone};
    drawn.push_back(Drawn{std::move(entry), sort_ms, rank});
  };

  for (const LogEvent& e : events) {
    if (e.job_id != job_id) continue;
    if (const auto* t = e.kind.get<K::Tap>()) {
      if (!person.in(t->subjects)) continue;
      const IndexedTap* own = entry_of(job.group_of(e));
      const bool counts = own && names_person(own->subject, person);
      draw(e, SubjectEntryKind{SubjectEntryKind::SatDown{t->subjects.size() > 1, adding.count(id_view(e)) > 0}},
           own && !counts, e.wall_ms, 0);
      if (!counts) continue;

      // The camera moving on: the next entry of the same device in the index's order.
      const std::size_t at = entry_at[job.group_of(e)];
      const auto& mine = entries_by_device[job.key(job.group_of(e)).device];
      const auto after = std::upper_bound(mine.begin(), mine.end(), at);
      if (after == mine.end()) continue;
      const IndexedTap& next = index.taps[*after];
      const auto held = events_of(next.id);
      bool ends = true;
      if (next.subject.is<TapSubject::Named>()) {
        ends = !names_person(next.subject, person);
      } else if (next.subject.is<TapSubject::Unsettled>()) {
        ends = !std::any_of(held.begin(), held.end(), [&](const auto& r) {
          const auto* tap = r->kind.template get<K::Tap>();
          return tap && person.in(tap->subjects);
        });
      }
      if (!ends || held.empty()) continue;
      const LogEvent* chosen = held.front();
      for (const LogEvent* c : held) {
        if (c->wall_ms < chosen->wall_ms || (c->wall_ms == chosen->wall_ms && c->kind < chosen->kind)) {
          chosen = c;
        }
      }
      std::vector<SubjectRef> to;
      if (const SubjectSet* named = next.subject.named()) {
        to = named->refs();
      } else if (!next.subject.is<TapSubject::Group>()) {
        if (const auto* tap = chosen->kind.get<K::Tap>()) {
          for (const SubjectRef& r : tap->subjects) {
            if (!person.is(r)) to.push_back(r);
          }
        }
      }
      SubjectEntry entry{chosen->actor_id,
                         next.id,
                         SubjectEntryKind{SubjectEntryKind::MovedOn{std::move(to)}},
                         chosen->wall_ms,
                         device_id && chosen->device_id == *device_id,
                         next.subject.is<TapSubject::Undone>()};
      drawn.push_back(Drawn{std::move(entry), chosen->wall_ms, 1});
    } else if (const auto* c = e.kind.get<K::Correction>()) {
      if (!person.in(c->subjects)) continue;
      const EventId* root = &c->supersedes;
      for (int lookups = 0; lookups < kMaxChainLookups; ++lookups) {
        const auto held = events_of(*root);
        if (held.size() != 1) break;
        const EventId* further = tables::supersedes_of(held.front()->kind);
        if (!further) break;
        root = further;
      }
      const IndexedTap* entry = entry_of(job.group(*root));
      draw(e, SubjectEntryKind{SubjectEntryKind::Corrected{}}, entry && !names_person(entry->subject, person), e.wall_ms,
           0);
    } else if (const auto* v = e.kind.get<K::Void>()) {
      const auto held = events_of(v->supersedes);
      const bool withdraws = std::any_of(held.begin(), held.end(), [&](const LogEvent* r) {
        const auto& k = r->kind;
        if (const auto* tap = k.template get<K::Tap>()) return person.in(tap->subjects);
        if (const auto* cor = k.template get<K::Correction>()) return person.in(cor->subjects);
        return false;
      });
      if (withdraws) {
        draw(e, SubjectEntryKind{SubjectEntryKind::Retracted{}}, !job.superseded_by(job.group_of(e)).empty(),
             e.wall_ms, 0);
      }
    } else if (const auto* f = e.kind.get<K::SubjectFlag>()) {
      if (!person.is(f->subject)) continue;
      draw(e, SubjectEntryKind{SubjectEntryKind::Flag{f->flag, f->state}}, false, effective_ms(e.wall_ms, f->after_ms),
           0);
    } else if (const auto* cov = e.kind.get<K::Coverage>()) {
      if (!person.is(cov->subject) || hidden.count(id_view(e))) continue;
      draw(e, SubjectEntryKind{SubjectEntryKind::Coverage{cov->state}}, false, e.wall_ms, 0);
    } else if (const auto* b = e.kind.get<K::SubjectBound>()) {
      if (b->provisional.device != e.device_id || !person.is(SubjectRef::issued(b->subject_id))) continue;
      const WalkUpBinding pair{b->provisional, b->subject_id};
      if (!std::binary_search(index.bindings.begin(), index.bindings.end(), pair)) continue;
      draw(e, SubjectEntryKind{SubjectEntryKind::Bound{}}, false, e.wall_ms, 0);
    }
  }

  std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    if (a.sort_ms != b.sort_ms) return a.sort_ms < b.sort_ms;
    if (a.entry.id != b.entry.id) return a.entry.id < b.entry.id;
    return a.rank < b.rank;
  });
  std::vector<SubjectEntry> out;
  out.reserve(drawn.size());
  for (auto& d : drawn) out.push_back(std::move(d.entry));
  return out;
}

}  // namespace pexa_core::event

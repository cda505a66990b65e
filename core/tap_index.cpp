#include "core/tap_index.hpp"

#include <algorithm>
#include <string_view>

#include "core/event_tables.hpp"

namespace pexa_core::event {

IndexedTap IndexedTap::from_event(const LogEvent& e, TapSubject subject) {
  IndexedTap t;
  t.device = e.device_id;
  t.boot_id = e.boot_id;
  t.id = EventId{e.device_id, e.seq};
  t.subject = std::move(subject);
  t.wall_ms = e.wall_ms;
  t.monotonic_ms = e.monotonic_ms;
  return t;
}

std::vector<WalkUpBinding> single_bindings(const BindingsByWalkUp& bindings) {
  std::vector<WalkUpBinding> out;
  for (const auto& [walk_up, subjects] : bindings) {
    if (subjects.size() == 1) out.push_back(WalkUpBinding{walk_up, *subjects.begin()});
  }
  return out;
}

namespace {

using K = LogEventKind;
using tables::IdView;
using tables::id_view;

// Replaces every walk-up bound to exactly one subject; a walk-up bound to several leaves the
// tap unsettled.
TapSubject resolve_walk_ups(const SubjectSet& named, const BindingsByWalkUp& bindings) {
  std::vector<SubjectRef> refs;
  refs.reserve(named.size());
  for (const SubjectRef& r : named) {
    const ProvisionalRef* p = r.provisional_ref();
    if (!p) {
      refs.push_back(r);
      continue;
    }
    const auto bound = bindings.find(*p);
    if (bound == bindings.end()) {
      refs.push_back(r);
    } else if (bound->second.size() == 1) {
      refs.push_back(SubjectRef::issued(*bound->second.begin()));
    } else {
      return TapSubject::Unsettled{};
    }
  }
  auto set = SubjectSet::from(std::move(refs));
  if (!set) return TapSubject::Unsettled{};
  return TapSubject::Named{std::move(set).value()};
}

}  // namespace

TapIndex tap_index(std::span<const LogEvent> events, std::int64_t job_id) {
  const tables::JobTables job(events, job_id);
  const auto& by_id = job.events;
  const auto& superseded_by = job.superseded_by;
  BindingsByWalkUp bindings;
  for (const auto& row : by_id.rows()) {
    const LogEvent& e = *row.value;
    if (const auto* b = e.kind.get<K::SubjectBound>(); b && b->provisional.device == e.device_id) {
      bindings[b->provisional].insert(b->subject_id);
    }
  }

  TapIndex index;
  index.job_id = job_id;
  const auto& rows = by_id.rows();
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j].key == rows[i].key) ++j;
    const LogEvent& first = *rows[i].value;
    const bool contested = j - i >= 2;
    i = j;
    if (contested) {
      index.taps.push_back(IndexedTap::from_event(first, TapSubject::Unsettled{}));
      continue;
    }
    TapSubject subject;
    if (const auto* tap = first.kind.get<K::Tap>()) {
      subject = TapSubject::Named{tap->subjects};
    } else if (const auto* group = first.kind.get<K::GroupTap>()) {
      subject = TapSubject::Group{group->anchor, group->field.text()};
    } else {
      continue;
    }

    std::optional<std::int64_t> superseded_at;
    std::uint32_t followed = 0;
    IdView current = id_view(first);
    std::vector<IdView> chain{current};
    for (;;) {
      const auto next = superseded_by.find(current);
      if (next.empty()) break;
      if (next.size() >= 2) {
        subject = TapSubject::Unsettled{};
        break;
      }
      const IdView s = next.front().value;
      if (std::find(chain.begin(), chain.end(), s) != chain.end() || (chain.push_back(s), chain.size() > kMaxSupersessions + 1)) {
        subject = TapSubject::Unsettled{};
        break;
      }
      const auto held = by_id.find(s);
      if (held.size() != 1) {
        subject = TapSubject::Unsettled{};
        break;
      }
      const LogEvent& e = *held.front().value;
      if (e.kind.is<K::Void>()) {
        subject = TapSubject::Undone{};
      } else if (const auto* c = e.kind.get<K::Correction>()) {
        if (subject.is<TapSubject::Undone>()) {
          subject = TapSubject::Unsettled{};
          break;
        }
        subject = TapSubject::Named{c->subjects};
      }
      superseded_at = e.wall_ms;
      ++followed;
      current = s;
    }
    if (const SubjectSet* named = subject.named()) subject = resolve_walk_ups(*named, bindings);

    IndexedTap t = IndexedTap::from_event(first, std::move(subject));
    t.superseded_at_ms = superseded_at;
    t.supersessions = followed;
    index.taps.push_back(std::move(t));
  }

  std::stable_sort(index.taps.begin(), index.taps.end(), [](const IndexedTap& a, const IndexedTap& b) {
    if (a.wall_ms != b.wall_ms) return a.wall_ms < b.wall_ms;
    return a.id < b.id;
  });
  index.bindings = single_bindings(bindings);
  return index;
}

}  // namespace pexa_core::event

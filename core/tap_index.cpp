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
  const tables::JobTables tables(events, job_id);
  return tables::tap_index_from(tables, nullptr);
}

TapIndex tables::tap_index_from(const JobTables& tables, std::vector<std::uint32_t>* groups) {
  BindingsByWalkUp bindings;
  for (std::uint32_t g = 0; g < tables.groups(); ++g) {
    for (const LogEvent* e : tables.events(g)) {
      if (const auto* b = e->kind.get<K::SubjectBound>(); b && b->provisional.device == e->device_id) {
        bindings[b->provisional].insert(b->subject_id);
      }
    }
  }

  // Each entry's resolution; the index's rows are made from them once their order is known.
  struct Entry {
    std::int64_t wall_ms;
    std::uint32_t group;
    std::uint32_t supersessions;
    std::optional<std::int64_t> superseded_at_ms;
    TapSubject subject;
  };
  std::vector<Entry> entries;
  for (std::uint32_t g = 0; g < tables.groups(); ++g) {
    const auto held = tables.events(g);
    const LogEvent& first = *held.front();
    if (held.size() >= 2) {
      entries.push_back(Entry{first.wall_ms, g, 0, std::nullopt, TapSubject::Unsettled{}});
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
    std::uint32_t current = g;
    std::uint32_t chain[kMaxSupersessions + 2] = {g};
    std::size_t chain_size = 1;
    for (;;) {
      const auto next = tables.superseded_by(current);
      if (next.empty()) break;
      if (next.size() >= 2) {
        subject = TapSubject::Unsettled{};
        break;
      }
      const std::uint32_t s = next.front();
      if (std::find(chain, chain + chain_size, s) != chain + chain_size || chain_size == kMaxSupersessions + 1) {
        subject = TapSubject::Unsettled{};
        break;
      }
      chain[chain_size++] = s;
      const auto by = tables.events(s);
      if (by.size() != 1) {
        subject = TapSubject::Unsettled{};
        break;
      }
      const LogEvent& e = *by.front();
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
    if (const SubjectSet* named = subject.named()) {
      const bool walk_ups = std::any_of(named->begin(), named->end(), [](const SubjectRef& r) { return r.is_provisional(); });
      if (walk_ups) subject = resolve_walk_ups(*named, bindings);
    }

    entries.push_back(Entry{first.wall_ms, g, followed, superseded_at, std::move(subject)});
  }

  // By wall reading, then id; group numbers follow id order.
  struct Order {
    std::int64_t wall_ms;
    std::uint32_t group;
    std::uint32_t entry;
  };
  std::vector<Order> order;
  order.reserve(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) order.push_back(Order{entries[i].wall_ms, entries[i].group, i});
  std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
    return a.wall_ms != b.wall_ms ? a.wall_ms < b.wall_ms : a.group < b.group;
  });

  TapIndex index;
  index.job_id = tables.job_id();
  index.taps.reserve(entries.size());
  if (groups) groups->reserve(entries.size());
  for (const Order& o : order) {
    Entry& e = entries[o.entry];
    IndexedTap& t = index.taps.emplace_back(IndexedTap::from_event(*tables.events(e.group).front(), std::move(e.subject)));
    t.superseded_at_ms = e.superseded_at_ms;
    t.supersessions = e.supersessions;
    if (groups) groups->push_back(e.group);
  }
  index.bindings = single_bindings(bindings);
  return index;
}

}  // namespace pexa_core::event

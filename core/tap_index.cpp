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
using tables::ResolvedTap;

}  // namespace

TapIndex tap_index(std::span<const LogEvent> events, std::int64_t job_id, const OwnBinder* binder) {
  const tables::JobTables tables(events, job_id);
  return tables::tap_index_from(tables, nullptr, binder);
}

tables::TapResolution tables::resolve_taps(const JobTables& tables, const OwnBinder* binder) {
  TapResolution out;
  for (const LogEvent* e : tables.of_kind<K::SubjectBound>()) {
    const auto& b = *e->kind.get<K::SubjectBound>();
    if (binding_counts(*e, b.provisional, binder)) out.bindings[b.provisional].insert(b.subject_id);
  }

  constexpr std::uint16_t kTaps = JobTables::bit<K::Tap>() | JobTables::bit<K::GroupTap>();
  for (std::uint32_t g = 0; g < tables.groups(); ++g) {
    const bool contested = tables.contested(g);
    if (!contested && !(tables.arms(g) & kTaps)) continue;
    ResolvedTap t;
    t.wall_ms = tables.wall_ms(g);
    t.group = g;
    if (contested) {
      out.taps.push_back(t);
      continue;
    }
    t.arm = tables.arms(g) & JobTables::bit<K::Tap>() ? ResolvedTap::Arm::Named : ResolvedTap::Arm::Group;

    std::uint32_t current = g;
    std::uint32_t chain[kMaxSupersessions + 1];
    chain[0] = g;
    std::size_t chain_size = 1;
    for (;;) {
      const auto next = tables.superseded_by(current);
      if (next.empty()) break;
      if (next.size() >= 2) {
        t.arm = ResolvedTap::Arm::Unsettled;
        break;
      }
      const std::uint32_t s = next.front();
      if (std::find(chain, chain + chain_size, s) != chain + chain_size || chain_size == kMaxSupersessions + 1) {
        t.arm = ResolvedTap::Arm::Unsettled;
        break;
      }
      chain[chain_size++] = s;
      const auto by = tables.events(s);
      if (by.size() != 1) {
        t.arm = ResolvedTap::Arm::Unsettled;
        break;
      }
      const LogEvent& e = *by.front();
      if (e.kind.is<K::Void>()) {
        t.arm = ResolvedTap::Arm::Undone;
      } else if (const auto* c = e.kind.get<K::Correction>()) {
        if (t.arm == ResolvedTap::Arm::Undone) {
          t.arm = ResolvedTap::Arm::Unsettled;
          break;
        }
        t.arm = ResolvedTap::Arm::Named;
        t.named = &c->subjects;
      }
      t.superseded_at_ms = e.wall_ms;
      ++t.supersessions;
      current = s;
    }
    out.taps.push_back(t);
  }
  return out;
}

const SubjectSet* tables::TapResolution::settle(const JobTables& tables, const ResolvedTap& t,
                                               std::optional<SubjectSet>& replaced) const {
  const SubjectSet& named = t.named ? *t.named : tables.events(t.group).front()->kind.get<K::Tap>()->subjects;
  // Walk-ups order after every issued reference.
  if (bindings.empty() || !named.refs().back().is_provisional()) return &named;
  std::vector<SubjectRef> refs;
  refs.reserve(named.size());
  bool changed = false;
  for (const SubjectRef& r : named) {
    const ProvisionalRef* p = r.provisional_ref();
    const auto bound = p ? bindings.find(*p) : bindings.end();
    if (bound == bindings.end()) {
      refs.push_back(r);
    } else if (bound->second.size() == 1) {
      refs.push_back(SubjectRef::issued(*bound->second.begin()));
      changed = true;
    } else {
      return nullptr;
    }
  }
  if (!changed) return &named;
  auto set = SubjectSet::from(std::move(refs));
  if (!set) return nullptr;
  replaced = std::move(set).value();
  return &*replaced;
}

TapSubject tables::TapResolution::subject(const JobTables& tables, const ResolvedTap& t) const {
  switch (t.arm) {
    case ResolvedTap::Arm::Named: {
      std::optional<SubjectSet> replaced;
      const SubjectSet* set = settle(tables, t, replaced);
      if (!set) return TapSubject::Unsettled{};
      if (replaced) return TapSubject::Named{std::move(*replaced)};
      return TapSubject::Named{*set};
    }
    case ResolvedTap::Arm::Group: {
      const auto& g = *tables.events(t.group).front()->kind.get<K::GroupTap>();
      return TapSubject::Group{g.anchor, g.field.text()};
    }
    case ResolvedTap::Arm::Undone:
      return TapSubject::Undone{};
    case ResolvedTap::Arm::Unsettled:
      break;
  }
  return TapSubject::Unsettled{};
}

TapIndex tables::tap_index_from(const JobTables& tables, std::vector<std::uint32_t>* groups,
                                const OwnBinder* binder) {
  const TapResolution resolved = resolve_taps(tables, binder);

  // By wall reading, then id; group numbers follow id order, and one device's taps mostly come
  // in wall order already.
  struct Order {
    std::int64_t wall_ms;
    std::uint32_t group;
    std::uint32_t entry;
  };
  std::vector<Order> order;
  order.reserve(resolved.taps.size());
  for (std::uint32_t i = 0; i < resolved.taps.size(); ++i) {
    order.push_back(Order{resolved.taps[i].wall_ms, resolved.taps[i].group, i});
  }
  sort_runs(order, [](const Order& a, const Order& b) {
    return a.wall_ms != b.wall_ms ? a.wall_ms < b.wall_ms : a.group < b.group;
  });

  TapIndex index;
  index.job_id = tables.job_id();
  index.taps.reserve(order.size());
  if (groups) groups->reserve(order.size());
  for (const Order& o : order) {
    const ResolvedTap& t = resolved.taps[o.entry];
    IndexedTap& row = index.taps.emplace_back(IndexedTap::from_event(*tables.events(t.group).front(), resolved.subject(tables, t)));
    row.superseded_at_ms = t.superseded_at_ms;
    row.supersessions = t.supersessions;
    if (groups) groups->push_back(t.group);
  }
  index.bindings = single_bindings(resolved.bindings);
  return index;
}

}  // namespace pexa_core::event

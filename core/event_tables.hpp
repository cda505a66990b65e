#pragma once
// Working tables that the log's readers build over borrowed events: device ids ranked once so
// that ids compare as integers, and a job's events grouped by id with the supersessions aimed at
// each id. Groups are numbered in id order (device bytewise, then seq), so comparing group
// numbers compares ids.
//
// The tables are made in one pass over the events and keep only small records beside them, so
// that a reader walks the events themselves once and works on the records after that.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/event.hpp"
#include "core/event_log.hpp"
#include "core/tap_index.hpp"

namespace pexa_core::event::tables {

// Sorts by `less`, keeping equal elements in the order they had. Input made of a few ascending
// runs (journals one after another, each in its own order) costs one merge per pair of runs;
// any other input is merge-sorted.
template <class T, class Less>
void sort_runs(std::vector<T>& v, Less less) {
  const std::size_t n = v.size();
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < n; ++i) {
    if (less(v[i], v[i - 1])) bounds.push_back(i);
  }
  if (bounds.size() == 1) return;
  bounds.push_back(n);
  std::vector<T> other(n);
  std::vector<T>* from = &v;
  std::vector<T>* to = &other;
  std::vector<std::size_t> merged;
  while (bounds.size() > 2) {
    merged.assign(1, 0);
    for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
      const auto first = from->begin() + static_cast<std::ptrdiff_t>(bounds[k]);
      const auto mid = from->begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]);
      const auto last = k + 2 < bounds.size() ? from->begin() + static_cast<std::ptrdiff_t>(bounds[k + 2]) : mid;
      const auto out = to->begin() + static_cast<std::ptrdiff_t>(bounds[k]);
      if (mid == last || !less(*mid, *(mid - 1))) {
        std::copy(first, last, out);
      } else {
        std::merge(first, mid, mid, last, out, less);
      }
      merged.push_back(static_cast<std::size_t>(last - from->begin()));
    }
    bounds.swap(merged);
    std::swap(from, to);
  }
  if (from != &v) v.swap(other);
}

// Sorts by an unsigned key, keeping equal keys in the order they had: a byte at a time from the
// lowest, skipping the bytes every key shares.
template <class T, class Key>
void sort_by_key(std::vector<T>& v, Key key) {
  if (v.size() < 2) return;
  std::uint64_t any = 0;
  std::uint64_t every = ~std::uint64_t{0};
  for (const T& x : v) {
    any |= key(x);
    every &= key(x);
  }
  const std::uint64_t varying = any ^ every;
  std::vector<T> other(v.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((varying >> shift) & 0xff) == 0) continue;
    std::size_t at[257] = {};
    for (const T& x : v) ++at[((key(x) >> shift) & 0xff) + 1];
    for (std::size_t d = 0; d < 256; ++d) at[d + 1] += at[d];
    for (T& x : v) other[at[(key(x) >> shift) & 0xff]++] = std::move(x);
    v.swap(other);
  }
}

// A signed value as an unsigned key in the same order.
inline std::uint64_t ordered_key(std::int64_t v) {
  return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

// An event id that borrows its device.
struct IdView {
  std::string_view device;
  std::uint64_t seq = 0;

  EventId owned() const { return EventId{std::string(device), seq}; }
  friend bool operator==(const IdView&, const IdView&) = default;
  friend std::strong_ordering operator<=>(const IdView&, const IdView&) = default;
};

inline IdView id_view(const LogEvent& e) { return IdView{e.device_id, e.seq}; }
inline IdView id_view(const EventId& id) { return IdView{id.device, id.seq}; }

// The id a correction or a void takes back, or null for any other kind.
inline const EventId* supersedes_of(const LogEventKind& k) {
  if (const auto* c = k.get<LogEventKind::Correction>()) return &c->supersedes;
  if (const auto* v = k.get<LogEventKind::Void>()) return &v->supersedes;
  return nullptr;
}

template <class A, class... Arms>
constexpr std::size_t index_in(std::variant<Arms...>*) {
  constexpr bool same[] = {std::is_same_v<A, Arms>...};
  for (std::size_t i = 0; i < sizeof...(Arms); ++i) {
    if (same[i]) return i;
  }
  return sizeof...(Arms);
}
// The arm number of a kind, as `std::variant::index` gives it.
template <class A>
constexpr std::size_t arm_of() {
  return index_in<A>(static_cast<LogEventKind::Arm*>(nullptr));
}
inline constexpr std::size_t kArms = std::variant_size_v<LogEventKind::Arm>;

// Device ids ranked in bytewise order. The texts are borrowed from the events they were read from.
class Devices {
 public:
  // Notes an id; gives its number in the order ids were first seen.
  std::uint32_t add(std::string_view device);
  // Ranks every id added; call once, after the last add.
  void seal();

  std::optional<std::uint32_t> find(std::string_view device) const;
  // The rank of an id that was added.
  std::uint32_t of(std::string_view device) const { return rank_.at(device); }
  // The rank of the id that `add` numbered `seen`.
  std::uint32_t rank_of_seen(std::uint32_t seen) const { return by_seen_[seen]; }
  std::string_view name(std::uint32_t rank) const { return names_[rank]; }

 private:
  std::unordered_map<std::string_view, std::uint32_t> rank_;  // the number seen until sealed
  std::vector<std::string_view> names_;                       // in first-seen order until sealed
  std::vector<std::uint32_t> by_seen_;
  std::string_view last_;
  std::uint32_t last_seen_ = 0;
  bool any_ = false;
};

// Ranks a run of ids read one after another, skipping the lookup while the id repeats.
class RankCursor {
 public:
  explicit RankCursor(const Devices& devices) : devices_(devices) {}
  std::uint32_t operator()(std::string_view device) {
    if (!any_ || device != last_) {
      last_ = device;
      rank_ = devices_.of(device);
      any_ = true;
    }
    return rank_;
  }

 private:
  const Devices& devices_;
  std::string_view last_;
  std::uint32_t rank_ = 0;
  bool any_ = false;
};

// A job's events grouped by id.
class JobTables {
 public:
  JobTables(std::span<const LogEvent> log, std::int64_t job_id);

  struct Key {
    std::uint32_t device = 0;
    std::uint64_t seq = 0;
    friend bool operator==(const Key&, const Key&) = default;
    friend std::strong_ordering operator<=>(const Key&, const Key&) = default;
  };

  std::int64_t job_id() const { return job_id_; }
  const Devices& devices() const { return devices_; }
  std::uint32_t groups() const { return static_cast<std::uint32_t>(keys_.size()); }

  // The group holding an id, if any event of the job carries it.
  std::optional<std::uint32_t> group(IdView id) const;
  std::optional<std::uint32_t> group(const EventId& id) const { return group(id_view(id)); }
  // The group of one of the job's events.
  std::uint32_t group_of(const LogEvent& e) const { return group_of_[static_cast<std::size_t>(&e - log_.data())]; }

  const Key& key(std::uint32_t g) const { return keys_[g]; }
  IdView id(std::uint32_t g) const { return IdView{devices_.name(keys_[g].device), keys_[g].seq}; }
  // The events carrying the group's id, in log order.
  std::span<const LogEvent* const> events(std::uint32_t g) const {
    return std::span<const LogEvent* const>(events_.data() + begin_[g], begin_[g + 1] - begin_[g]);
  }
  // Held by two or more events.
  bool contested(std::uint32_t g) const { return begin_[g + 1] - begin_[g] >= 2; }
  // The wall reading of the group's first event.
  std::int64_t wall_ms(std::uint32_t g) const { return wall_[g]; }
  // The kinds of the group's events, one bit per arm.
  std::uint16_t arms(std::uint32_t g) const { return arms_[g]; }
  template <class A>
  static constexpr std::uint16_t bit() {
    return static_cast<std::uint16_t>(1u << arm_of<A>());
  }
  // The groups of the corrections and voids aimed at the group's id, one per event, in log order.
  std::span<const std::uint32_t> superseded_by(std::uint32_t g) const {
    return std::span<const std::uint32_t>(superseders_.data() + sup_begin_[g], sup_begin_[g + 1] - sup_begin_[g]);
  }
  // The job's events of one kind, in log order.
  template <class A>
  std::span<const LogEvent* const> of_kind() const {
    constexpr std::size_t a = arm_of<A>();
    return std::span<const LogEvent* const>(by_kind_.data() + kind_begin_[a], kind_begin_[a + 1] - kind_begin_[a]);
  }

 private:
  std::span<const LogEvent> log_;
  std::int64_t job_id_ = 0;
  Devices devices_;
  std::vector<Key> keys_;                 // per group
  std::vector<std::uint32_t> begin_;      // per group, into events_; one more at the end
  std::vector<std::uint16_t> arms_;       // per group
  std::vector<std::int64_t> wall_;        // per group
  std::vector<const LogEvent*> events_;   // grouped, log order within a group
  std::vector<std::uint32_t> group_of_;   // per log position; unused for other jobs' events
  std::vector<std::uint32_t> sup_begin_;  // per group, into superseders_; one more at the end
  std::vector<std::uint32_t> superseders_;
  std::vector<const LogEvent*> by_kind_;  // the job's events by arm, log order within an arm
  std::uint32_t kind_begin_[kArms + 1] = {};
};

// Whom each tap and group tap of a job names now, without the index's copies of texts. Walk-ups
// are replaced when the named set is read (`settle`), where the set is read anyway.
struct ResolvedTap {
  enum class Arm : std::uint8_t { Named, Group, Undone, Unsettled };
  std::int64_t wall_ms = 0;
  std::optional<std::int64_t> superseded_at_ms;
  std::uint32_t group = 0;
  std::uint32_t supersessions = 0;
  Arm arm = Arm::Unsettled;
  // Named: the set of the last correction, walk-ups as written; null for the tap's own set.
  const SubjectSet* named = nullptr;
};

struct TapResolution {
  // One per group that holds a tap or a group tap, or that is held twice; in group order.
  std::vector<ResolvedTap> taps;
  BindingsByWalkUp bindings;

  // The set a Named entry names once walk-ups bound to exactly one subject are replaced: the
  // written set, or the replaced one put in `replaced`. Null when a walk-up of the set was bound
  // to several subjects: the entry is unsettled.
  const SubjectSet* settle(const JobTables& tables, const ResolvedTap& t, std::optional<SubjectSet>& replaced) const;
  // The entry as the index shows it.
  TapSubject subject(const JobTables& tables, const ResolvedTap& t) const;
};

TapResolution resolve_taps(const JobTables& tables, const OwnBinder* binder = nullptr);

// Builds the tap index from tables already made for its job; `groups`, when given, receives the
// group of every tap in the index's order.
TapIndex tap_index_from(const JobTables& tables, std::vector<std::uint32_t>* groups,
                        const OwnBinder* binder = nullptr);

// The session ends among `ends` sorted by whether they stand, given the voids among `voids`
// (both in log order) and whether an event's position is held by two or more events.
SessionEndsByDevice session_ends_of(std::span<const LogEvent* const> voids, std::span<const LogEvent* const> ends,
                                    const std::function<bool(const LogEvent&)>& contested);

// The flag resolutions of a job from its subject flags, in log order.
FlagResolutions flag_resolutions_of(std::span<const LogEvent* const> flags, std::string_view device_id,
                                    std::int64_t job_id);

}  // namespace pexa_core::event::tables

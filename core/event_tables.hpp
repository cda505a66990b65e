#pragma once
// Working tables keyed by event id that the log's readers build over borrowed events.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event.hpp"

namespace pexa_core::event::tables {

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

// Rows sorted by id once sealed; the rows of one id keep the order they were added in.
template <class V>
class ById {
 public:
  struct Row {
    IdView key;
    V value;
  };

  void add(IdView key, V value) { rows_.push_back(Row{key, std::move(value)}); }
  void seal() {
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  }
  std::span<const Row> find(const IdView& key) const {
    auto lo = std::lower_bound(rows_.begin(), rows_.end(), key, [](const Row& r, const IdView& k) { return r.key < k; });
    auto hi = std::upper_bound(lo, rows_.end(), key, [](const IdView& k, const Row& r) { return k < r.key; });
    return std::span<const Row>(lo, hi);
  }
  const std::vector<Row>& rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }

 private:
  std::vector<Row> rows_;
};

// A job's events by id and the supersessions aimed at each id, both in log order within an id.
struct JobTables {
  ById<const LogEvent*> events;
  ById<IdView> superseded_by;

  JobTables(std::span<const LogEvent> log, std::int64_t job_id) {
    for (const LogEvent& e : log) {
      if (e.job_id != job_id) continue;
      events.add(id_view(e), &e);
      if (const EventId* s = supersedes_of(e.kind)) superseded_by.add(id_view(*s), id_view(e));
    }
    events.seal();
    superseded_by.seal();
  }
};

}  // namespace pexa_core::event::tables

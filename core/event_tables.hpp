#pragma once
// Working tables that the log's readers build over borrowed events: device ids ranked once so
// that ids compare as integers, and a job's events grouped by id with the supersessions aimed at
// each id. Groups are numbered in id order (device bytewise, then seq), so comparing group
// numbers compares ids.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/event.hpp"

namespace pexa_core::event {
struct TapIndex;
}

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

// Device ids ranked in bytewise order. The texts are borrowed from the events they were read from.
class Devices {
 public:
  void add(std::string_view device);
  // Ranks every id added; call once, after the last add.
  void seal();

  std::optional<std::uint32_t> find(std::string_view device) const;
  // The rank of an id that was added.
  std::uint32_t of(std::string_view device) const { return rank_.at(device); }
  std::string_view name(std::uint32_t rank) const { return names_[rank]; }

 private:
  std::unordered_map<std::string_view, std::uint32_t> rank_;
  std::vector<std::string_view> names_;
  std::string_view last_;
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
  // The groups of the corrections and voids aimed at the group's id, one per event, in log order.
  std::span<const std::uint32_t> superseded_by(std::uint32_t g) const {
    return std::span<const std::uint32_t>(superseders_.data() + sup_begin_[g], sup_begin_[g + 1] - sup_begin_[g]);
  }

 private:
  std::span<const LogEvent> log_;
  std::int64_t job_id_ = 0;
  Devices devices_;
  std::vector<Key> keys_;                 // per group
  std::vector<std::uint32_t> begin_;      // per group, into events_; one more at the end
  std::vector<const LogEvent*> events_;   // grouped, log order within a group
  std::vector<std::uint32_t> group_of_;   // per log position; unused for other jobs' events
  std::vector<std::uint32_t> sup_begin_;  // per group, into superseders_; one more at the end
  std::vector<std::uint32_t> superseders_;
};

// Builds the tap index from tables already made for its job; `groups`, when given, receives the
// group of every tap in the index's order.
TapIndex tap_index_from(const JobTables& tables, std::vector<std::uint32_t>* groups);

}  // namespace pexa_core::event::tables

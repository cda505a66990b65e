#include "core/event_tables.hpp"

#include <algorithm>
#include <numeric>

namespace pexa_core::event::tables {

std::uint32_t Devices::add(std::string_view device) {
  // Runs of one device are the common case: skip the hash for them.
  if (any_ && device == last_) return last_seen_;
  const auto [it, inserted] = rank_.try_emplace(device, static_cast<std::uint32_t>(names_.size()));
  if (inserted) names_.push_back(device);
  last_ = device;
  last_seen_ = it->second;
  any_ = true;
  return last_seen_;
}

void Devices::seal() {
  std::vector<std::uint32_t> order(names_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
  by_seen_.assign(names_.size(), 0);
  std::vector<std::string_view> sorted(names_.size());
  for (std::uint32_t rank = 0; rank < order.size(); ++rank) {
    by_seen_[order[rank]] = rank;
    sorted[rank] = names_[order[rank]];
    rank_[sorted[rank]] = rank;
  }
  names_ = std::move(sorted);
}

std::optional<std::uint32_t> Devices::find(std::string_view device) const {
  const auto it = rank_.find(device);
  if (it == rank_.end()) return std::nullopt;
  return it->second;
}

JobTables::JobTables(std::span<const LogEvent> log, std::int64_t job_id) : log_(log), job_id_(job_id) {
  // One pass over the events; everything after works on these records.
  struct Slot {
    Key key;           // the device as first seen, then its rank
    std::int64_t wall_ms;
    std::uint32_t at;  // log position
    std::uint8_t arm;
  };
  std::vector<Slot> slots;
  slots.reserve(log.size());
  std::uint32_t per_arm[kArms] = {};
  for (std::uint32_t i = 0; i < log.size(); ++i) {
    const LogEvent& e = log[i];
    if (e.job_id != job_id) continue;
    const auto arm = static_cast<std::uint8_t>(e.kind.arm.index());
    slots.push_back(Slot{Key{devices_.add(e.device_id), e.seq}, e.wall_ms, i, arm});
    ++per_arm[arm];
  }
  devices_.seal();

  // The events by kind, in log order (a counting sort keeps that order).
  for (std::size_t a = 0; a < kArms; ++a) kind_begin_[a + 1] = kind_begin_[a] + per_arm[a];
  by_kind_.resize(slots.size());
  std::uint32_t fill_kind[kArms];
  std::copy(kind_begin_, kind_begin_ + kArms, fill_kind);
  for (Slot& s : slots) {
    s.key.device = devices_.rank_of_seen(s.key.device);
    by_kind_[fill_kind[s.arm]++] = &log[s.at];
  }

  // By id; the sort keeps log order among the events of one id.
  sort_runs(slots, [](const Slot& a, const Slot& b) { return a.key < b.key; });

  group_of_.assign(log.size(), 0);
  events_.reserve(slots.size());
  for (const Slot& s : slots) {
    if (keys_.empty() || keys_.back() != s.key) {
      keys_.push_back(s.key);
      begin_.push_back(static_cast<std::uint32_t>(events_.size()));
      arms_.push_back(0);
      wall_.push_back(s.wall_ms);
    }
    arms_.back() = static_cast<std::uint16_t>(arms_.back() | (1u << s.arm));
    group_of_[s.at] = static_cast<std::uint32_t>(keys_.size() - 1);
    events_.push_back(&log[s.at]);
  }
  begin_.push_back(static_cast<std::uint32_t>(events_.size()));

  // Supersessions by target group, in log order (a counting sort keeps that order).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> aimed;  // target group, superseding group
  auto aim = [&](std::span<const LogEvent* const> superseders) {
    for (const LogEvent* e : superseders) {
      if (const auto target = group(*supersedes_of(e->kind))) aimed.emplace_back(*target, group_of(*e));
    }
  };
  const auto corrections = of_kind<LogEventKind::Correction>();
  const auto voids = of_kind<LogEventKind::Void>();
  if (!corrections.empty() && !voids.empty()) {
    // Both kinds, in log order between them.
    std::vector<const LogEvent*> both;
    both.reserve(corrections.size() + voids.size());
    std::merge(corrections.begin(), corrections.end(), voids.begin(), voids.end(), std::back_inserter(both));
    aim(both);
  } else {
    aim(corrections);
    aim(voids);
  }
  sup_begin_.assign(keys_.size() + 1, 0);
  for (const auto& [target, by] : aimed) ++sup_begin_[target + 1];
  for (std::size_t g = 0; g < keys_.size(); ++g) sup_begin_[g + 1] += sup_begin_[g];
  superseders_.resize(aimed.size());
  std::vector<std::uint32_t> fill(sup_begin_.begin(), sup_begin_.end() - 1);
  for (const auto& [target, by] : aimed) superseders_[fill[target]++] = by;
}

std::optional<std::uint32_t> JobTables::group(IdView id) const {
  const auto device = devices_.find(id.device);
  if (!device) return std::nullopt;
  const Key key{*device, id.seq};
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return std::nullopt;
  return static_cast<std::uint32_t>(it - keys_.begin());
}

}  // namespace pexa_core::event::tables

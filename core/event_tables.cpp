#include "core/event_tables.hpp"

#include <algorithm>

namespace pexa_core::event::tables {

void Devices::add(std::string_view device) {
  // Runs of one device are the common case: skip the hash for them.
  if (any_ && device == last_) return;
  rank_.try_emplace(device, 0);
  last_ = device;
  any_ = true;
}

void Devices::seal() {
  names_.clear();
  names_.reserve(rank_.size());
  for (const auto& [name, rank] : rank_) names_.push_back(name);
  std::sort(names_.begin(), names_.end());
  for (std::uint32_t i = 0; i < names_.size(); ++i) rank_[names_[i]] = i;
}

std::optional<std::uint32_t> Devices::find(std::string_view device) const {
  const auto it = rank_.find(device);
  if (it == rank_.end()) return std::nullopt;
  return it->second;
}

JobTables::JobTables(std::span<const LogEvent> log, std::int64_t job_id) : log_(log), job_id_(job_id) {
  for (const LogEvent& e : log) {
    if (e.job_id == job_id) devices_.add(e.device_id);
  }
  devices_.seal();

  struct Slot {
    Key key;
    std::uint32_t at;  // log position
  };
  std::vector<Slot> slots;
  slots.reserve(log.size());
  RankCursor rank(devices_);
  for (std::uint32_t i = 0; i < log.size(); ++i) {
    const LogEvent& e = log[i];
    if (e.job_id == job_id) slots.push_back(Slot{Key{rank(e.device_id), e.seq}, i});
  }
  std::sort(slots.begin(), slots.end(),
            [](const Slot& a, const Slot& b) { return a.key != b.key ? a.key < b.key : a.at < b.at; });

  group_of_.assign(log.size(), 0);
  events_.reserve(slots.size());
  for (const Slot& s : slots) {
    if (keys_.empty() || keys_.back() != s.key) {
      keys_.push_back(s.key);
      begin_.push_back(static_cast<std::uint32_t>(events_.size()));
    }
    group_of_[s.at] = static_cast<std::uint32_t>(keys_.size() - 1);
    events_.push_back(&log[s.at]);
  }
  begin_.push_back(static_cast<std::uint32_t>(events_.size()));

  // Supersessions by target group, in log order (a counting sort keeps that order).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> aimed;  // target group, superseding group
  for (const LogEvent& e : log) {
    if (e.job_id != job_id) continue;
    const EventId* s = supersedes_of(e.kind);
    if (!s) continue;
    if (const auto target = group(*s)) aimed.emplace_back(*target, group_of(e));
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

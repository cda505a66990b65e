#include "upload/ledger/password_fold.hpp"

#include <algorithm>

namespace pexa_upload::engine {

namespace {
std::uint64_t count_of(const std::map<std::string, std::uint64_t>& counts, const std::string& frame) {
  auto it = counts.find(frame);
  return it == counts.end() ? 0 : it->second;
}
}  // namespace

FrameIndex index_frames(const pexa_store::upload_ledger::Record& record,
                        const std::function<bool(const std::string&)>& in_plan) {
  FrameIndex index;
  index.lines = record.lines;
  // Built afresh, each frame is met once and in name order: its entries are added without looking
  // for what it held before, each at the end of the sets it joins.
  for (const auto& [frame, state] : record.frame_states) {
    if (state.filed.empty() || !in_plan(frame)) continue;
    for (std::int64_t p : state.filed) {
      auto& under = index.filed[p];
      under.emplace_hint(under.end(), frame);
    }
    index.held.emplace_hint(index.held.end(), frame, state.filed);
  }
  return index;
}

void reindex_frame(FrameIndex& index, const pexa_store::upload_ledger::Record& record, const std::string& frame) {
  if (auto was = index.held.find(frame); was != index.held.end()) {
    for (std::int64_t p : was->second)
      if (auto it = index.filed.find(p); it != index.filed.end() && it->second.erase(frame) && it->second.empty())
        index.filed.erase(it);
    index.held.erase(was);
  }
  const auto* state = pexa_store::upload_ledger::find_frame(record, frame);
  if (!state || state->filed.empty()) return;
  for (std::int64_t p : state->filed) index.filed[p].insert(frame);
  index.held.emplace(frame, state->filed);
}

const FoldPlace* place_of(const FoldPlaces& places, const std::string& frame) {
  for (const FoldPlace& place : places)
    if (place.frame == &frame) return &place;
  return nullptr;
}

Fold password_fold(const std::map<std::int64_t, std::vector<std::string>>& planned, const FrameIndex& index,
                   const pexa_store::upload_ledger::Record& record,
                   const std::map<std::string, std::uint64_t>& event_counts, std::int64_t password,
                   FoldPlaces* places) {
  namespace ul = pexa_store::upload_ledger;
  auto count_at = [&](const std::string& frame) -> const std::uint64_t* {
    auto it = event_counts.find(frame);
    return it == event_counts.end() ? nullptr : &it->second;
  };
  auto keep = [&](const std::string& key, const ul::FrameState* state, const std::uint64_t* count) {
    if (!places) return;
    for (FoldPlace& place : *places)
      if (place.frame == &key) {
        place = FoldPlace{&key, state, count};
        return;
      }
    places->push_back(FoldPlace{&key, state, count});
  };
  Fold fold;
  if (auto it = planned.find(password); it != planned.end()) {
    for (const auto& frame : it->second) {
      const auto* state = ul::find_frame(record, frame);
      const std::uint64_t* count = count_at(frame);
      auto at = fold.insert_or_assign(frame, std::pair{state ? *state : ul::FrameState{}, count ? *count : 0}).first;
      keep(at->first, state, count);
    }
  }
  // A planned frame filed under the password is folded already, from the same record.
  if (auto it = index.filed.find(password); it != index.filed.end())
    for (const auto& frame : it->second)
      if (!fold.contains(frame))
        if (const auto* state = ul::find_frame(record, frame)) {
          const std::uint64_t* count = count_at(frame);
          auto at = fold.emplace(frame, std::pair{*state, count ? *count : 0}).first;
          keep(at->first, state, count);
        }
  return fold;
}

FoldSeen look_at_fold(const std::map<std::int64_t, std::vector<std::string>>& planned, const FrameIndex& index,
                      const pexa_store::upload_ledger::Record& record,
                      const std::map<std::string, std::uint64_t>& event_counts, std::int64_t password,
                      const Fold* last) {
  namespace ul = pexa_store::upload_ledger;
  // The fold's frames by name, each with its state in the record (none: the no-photo kind); the
  // planned frames first, so that a name met again keeps its planned entry.
  std::vector<std::pair<const std::string*, const ul::FrameState*>> frames;
  if (auto it = planned.find(password); it != planned.end())
    for (const auto& frame : it->second) frames.emplace_back(&frame, ul::find_frame(record, frame));
  if (auto it = index.filed.find(password); it != index.filed.end())
    for (const auto& frame : it->second)
      if (const auto* state = ul::find_frame(record, frame)) frames.emplace_back(&frame, state);
  std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  frames.erase(std::unique(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return *a.first == *b.first; }),
               frames.end());
  FoldSeen seen;
  for (const auto& [frame, state] : frames) seen.holds_photo = seen.holds_photo || (state && state->copy);
  if (!last || last->size() != frames.size()) return seen;
  static const ul::FrameState kNone{};
  auto was = last->begin();
  for (const auto& [frame, state] : frames) {
    if (was->first != *frame || was->second.second != count_of(event_counts, *frame) ||
        was->second.first != (state ? *state : kNone))
      return seen;
    ++was;
  }
  seen.same_as_last = true;
  return seen;
}

bool fold_holds_photo(const std::map<std::int64_t, std::vector<std::string>>& planned, const FrameIndex& index,
                      const pexa_store::upload_ledger::Record& record, std::int64_t password) {
  namespace ul = pexa_store::upload_ledger;
  auto holds = [&](const std::string& frame) {
    const auto* state = ul::find_frame(record, frame);
    return state && state->copy.has_value();
  };
  if (auto it = planned.find(password); it != planned.end())
    if (std::any_of(it->second.begin(), it->second.end(), holds)) return true;
  // The index files a frame under the password only while its state stands in the record.
  if (auto it = index.filed.find(password); it != index.filed.end())
    return std::any_of(it->second.begin(), it->second.end(), holds);
  return false;
}

Fold password_fold(const FoldInputs& in, std::int64_t password) {
  const FrameIndex index =
      index_frames(in.record, [&](const std::string& frame) { return in.plan_frames.contains(frame); });
  return password_fold(in.planned, index, in.record, in.event_counts, password);
}

std::vector<std::int64_t> needs_read_back(const std::set<std::int64_t>& candidates,
                                          const std::set<std::int64_t>& queued,
                                          const std::set<std::int64_t>& given_up,
                                          const std::function<bool(std::int64_t)>& settled,
                                          const std::function<bool(std::int64_t)>& holds_photo,
                                          const std::function<FoldSeen(std::int64_t)>& seen) {
  std::vector<std::int64_t> out;
  for (std::int64_t p : candidates) {
    if (queued.contains(p) || given_up.contains(p)) continue;
    if (!settled(p)) {
      if (holds_photo(p)) out.push_back(p);
      continue;
    }
    const FoldSeen fold = seen(p);
    if (fold.holds_photo && !fold.same_as_last) out.push_back(p);
  }
  return out;
}

std::vector<std::int64_t> needs_read_back(const FoldInputs& in, const std::set<std::int64_t>& candidates,
                                          const std::set<std::int64_t>& queued,
                                          const std::set<std::int64_t>& given_up,
                                          const std::map<std::int64_t, Fold>& last_read_back) {
  const FrameIndex index =
      index_frames(in.record, [&](const std::string& frame) { return in.plan_frames.contains(frame); });
  return needs_read_back(
      candidates, queued, given_up, [&](std::int64_t p) { return last_read_back.contains(p); },
      [&](std::int64_t p) { return fold_holds_photo(in.planned, index, in.record, p); },
      [&](std::int64_t p) {
        return look_at_fold(in.planned, index, in.record, in.event_counts, p, &last_read_back.at(p));
      });
}

}  // namespace pexa_upload::engine

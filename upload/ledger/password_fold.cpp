#include "upload/ledger/password_fold.hpp"

namespace pexa_upload::engine {

namespace {
std::uint64_t count_of(const FoldInputs& in, const std::string& frame) {
  auto it = in.event_counts.find(frame);
  return it == in.event_counts.end() ? 0 : it->second;
}
}  // namespace

Fold password_fold(const FoldInputs& in, std::int64_t password) {
  Fold fold;
  if (auto it = in.planned.find(password); it != in.planned.end()) {
    for (const auto& frame : it->second) {
      const auto* state = pexa_store::upload_ledger::find_frame(in.record, frame);
      fold.insert_or_assign(frame, std::pair{state ? *state : pexa_store::upload_ledger::FrameState{}, count_of(in, frame)});
    }
  }
  for (const auto& [frame, state] : in.record.frame_states)
    if (state.filed.contains(password) && in.plan_frames.contains(frame))
      fold.insert_or_assign(frame, std::pair{state, count_of(in, frame)});
  return fold;
}

std::vector<std::int64_t> needs_read_back(const std::set<std::int64_t>& candidates,
                                          const std::set<std::int64_t>& queued,
                                          const std::set<std::int64_t>& given_up,
                                          const std::function<Fold(std::int64_t)>& fold_of,
                                          const std::function<bool(std::int64_t, const Fold&)>& same_as_last) {
  std::vector<std::int64_t> out;
  for (std::int64_t p : candidates) {
    if (queued.contains(p) || given_up.contains(p)) continue;
    const Fold fold = fold_of(p);
    bool on_platform = false;
    for (const auto& [frame, entry] : fold) on_platform = on_platform || entry.first.copy.has_value();
    if (on_platform && !same_as_last(p, fold)) out.push_back(p);
  }
  return out;
}

std::vector<std::int64_t> needs_read_back(const FoldInputs& in, const std::set<std::int64_t>& candidates,
                                          const std::set<std::int64_t>& queued,
                                          const std::set<std::int64_t>& given_up,
                                          const std::map<std::int64_t, Fold>& last_read_back) {
  return needs_read_back(
      candidates, queued, given_up, [&](std::int64_t p) { return password_fold(in, p); },
      [&](std::int64_t p, const Fold& fold) {
        auto last = last_read_back.find(p);
        return last != last_read_back.end() && last->second == fold;
      });
}

}  // namespace pexa_upload::engine

#include "upload/read_backs.hpp"

#include <algorithm>

#include "upload/closures.hpp"

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;

constexpr int kPasswordReads = 3;

std::set<std::string> plan_frames(const JobRun& run) {
  std::set<std::string> out;
  for (const auto& entry : run.record->frames_by_key) out.insert(out.end(), entry.first);
  return out;
}

Fold fold_over(const JobRun& run, const std::set<std::string>& in_plan, std::int64_t password) {
  auto reading = run.record->ledger_lock();
  auto counts = run.record->event_counts.lock();
  return password_fold(FoldInputs{run.record->frames_by_password, in_plan, *reading, *counts}, password);
}

// Whether a fix of the frame's recorded photo is among the reading's to-fix records.
bool fix_recorded(const Record& reading, const std::string& frame) {
  const auto* state = ul::find_frame(reading, frame);
  if (!state || !state->copy) return false;
  auto names = [&](const auto& fixes) {
    return std::any_of(fixes.begin(), fixes.end(),
                       [&](const auto& f) { return f.frame == frame && f.photo == state->copy->photo; });
  };
  return names(reading.open_fixes) || names(reading.done_fixes);
}

}  // namespace

asio::awaitable<pexa_core::Result<std::optional<std::vector<std::string>>, Halt>> read_photos_of_password(
    Requests& requests, const pexa_provider::Provider& provider, std::int64_t password, std::uint32_t count) {
  for (int read = 0; read < kPasswordReads; ++read) {
    const Build build = closures::photos_of_password(provider, password, count);
    auto calling = requests.call_provider(build);
    auto reply = co_await std::move(calling);
    if (!reply) co_return pexa_core::err(std::move(reply).error());
    auto listed = provider.parse_code_photos(*reply);
    if (!listed) {
      if (listed.error().kind == pexa_provider::ErrorKind::NotFound)
        co_return pexa_core::err(Halt(Halt::PasswordChanged{static_cast<std::uint64_t>(password)}));
      co_return std::optional<std::vector<std::string>>{};
    }
    if (auto* whole = std::get_if<pexa_provider::CodePhotosComplete>(&*listed))
      co_return std::optional<std::vector<std::string>>{std::move(whole->ids)};
    count = std::get<pexa_provider::CodePhotosIncomplete>(*listed).total;
  }
  co_return std::optional<std::vector<std::string>>{};
}

Fold frames_under_password(const JobRun& run, std::int64_t password) {
  return fold_over(run, plan_frames(run), password);
}

std::vector<std::int64_t> passwords_to_read_back(const JobRun& run, const std::set<std::int64_t>& candidates,
                                                 const std::set<std::int64_t>& queued,
                                                 const std::set<std::int64_t>& given_up) {
  const std::set<std::string> in_plan = plan_frames(run);
  return needs_read_back(
      candidates, queued, given_up, [&](std::int64_t p) { return fold_over(run, in_plan, p); },
      [&](std::int64_t p, const Fold& fold) {
        return run.record->settled_read_backs.with([&](const auto& settled) {
          auto last = settled.find(p);
          return last != settled.end() && last->second == fold;
        });
      });
}

bool record_frame_failure(TransferState& state, const RunBoard& board, const std::string& frame, const FailedWhy& why) {
  const bool mapped = state.waiting.frames.erase(frame) > 0;
  const auto listed = std::erase(state.waiting.order, frame);
  if (!mapped && listed == 0) return false;
  state.failures.emplace_back(frame, why);
  if (board.failed) board.failed(frame, why);
  return true;
}

std::optional<WorkItem> retry_frame(const JobRun& run, TransferState& state, const RunBoard& board,
                                    const std::string& frame) {
  if (++state.offered[frame] <= 3) return take_up_frame(run, state.waiting, frame, board.left_queue);
  auto reading = run.record->ledger_lock();
  if (!fix_recorded(*reading, frame)) record_frame_failure(state, board, frame, FW{FW::Arm::DidNotSettle, 0, {}});
  return std::nullopt;
}

void fail_frame(const JobRun& run, TransferState& state, const RunBoard& board, const WorkItem& item,
                const std::optional<FailedWhy>& why) {
  std::string frame = item_frame_name(run, item);
  if (!why) {
    if (state.waiting.frames.try_emplace(frame, 0).second) state.waiting.order.push_back(std::move(frame));
    return;
  }
  if (board.failed) board.failed(frame, *why);
  state.failures.emplace_back(std::move(frame), *why);
}

void drain_when_clear(const JobRun& run, ReadBackState& read_backs, const ReadBackStarters& start) {
  if (clone_reading(*run.record)) return;
  if (!read_backs.batch_in_flight && !read_backs.requests.empty()) {
    ReadBackBatch batch;
    for (auto& r : read_backs.requests) {
      batch.pairs.emplace(r.frame, r.photo);
      batch.bookkeeping.push_back(Resume{std::move(r.key), r.number});
    }
    read_backs.requests.clear();
    read_backs.batch_in_flight = true;
    ++read_backs.in_flight;
    start.batch(std::move(batch));
  }
  const std::uint32_t limit = std::max<std::uint32_t>(1, run.record->pacing_copy().current);
  while (read_backs.in_flight < limit && !read_backs.queue.empty()) {
    const std::int64_t password = read_backs.queue.front();
    read_backs.queue.pop_front();
    ++read_backs.in_flight;
    start.password(password);
  }
}

pexa_core::Result<std::vector<Resume>, Halt> list_fold(const JobRun& run, TransferState& state,
                                                       ReadBackState& read_backs, const RunBoard& board,
                                                       ReadBackAnswer answer) {
  if (read_backs.in_flight > 0) --read_backs.in_flight;
  std::vector<Resume> work;
  if (auto* one = std::get_if<read_back::Password>(&answer)) {
    if (auto* halt = std::get_if<Halt>(&one->outcome)) {
      read_backs.queue.push_back(one->password);
      return pexa_core::err(std::move(*halt));
    }
    // Read or not, the password may be picked again once its fold changes.
    read_backs.queued.erase(one->password);
    if (auto* read = std::get_if<read_back::Read>(&one->outcome))
      for (const auto& frame : read->frames)
        if (auto item = retry_frame(run, state, board, frame)) work.push_back(Resume{std::move(*item), 0});
    return work;
  }
  auto& batch = std::get<read_back::Batch>(answer);
  read_backs.batch_in_flight = false;
  if (batch.halt) {
    std::move(batch.bookkeeping.begin(), batch.bookkeeping.end(), std::back_inserter(read_backs.kept));
    return pexa_core::err(std::move(*batch.halt));
  }
  for (auto& pair : batch.bookkeeping) {
    if (!pair.key) continue;
    if (pair.number >= kReadBackRounds)
      fail_frame(run, state, board, *pair.key, FW{FW::Arm::DidNotSettle, 0, {}});
    else
      work.push_back(Resume{std::move(pair.key), pair.number + 1});
  }
  return work;
}

}  // namespace pexa_upload::engine

#include "upload/run/rounds.hpp"

#include <algorithm>

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;

void mark(Rounds& rounds, std::int64_t album, bool fresh) {
  auto [it, added] = rounds.album_marks.try_emplace(album, fresh);
  if (!added) it->second = it->second || fresh;
}

bool is_group(const PlannedFrame& frame) { return frame.kind == pexa_provider::FrameKind::Group; }

std::vector<ul::FailedFrame> failed_frames(const JobRun& run, const std::vector<std::pair<std::string, FailedWhy>>& failures) {
  std::vector<ul::FailedFrame> out;
  for (const auto& [frame, why] : failures) {
    ul::FailedFrame f{frame, why, {}, false};
    if (auto place = run.record->frames_by_key.find(frame); place != run.record->frames_by_key.end()) {
      f.passwords = place->second.passwords;
      f.group = is_group(run.frames()[place->second.position]);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The halts a run recovers from; anything else is answered as it is.
asio::awaitable<std::optional<Halt>> resolve_halt(Halt halt, JobRun& run, const RoundOps& ops, Rounds& rounds,
                                                  const RunBoard& board, std::vector<WorkItem>& work) {
  if (std::holds_alternative<Halt::AlbumMissing>(halt.arm)) {
    if (++rounds.album_refreshes > kAlbumRefreshes) co_return Halt(JobStop(JobStop::AlbumNotFound{}));
    auto refreshing = ops.refresh_albums();
    if (std::optional<Halt> failed = co_await std::move(refreshing)) co_return failed;
    for (std::int64_t album : album_list(run)) mark(rounds, album, true);
    std::vector<std::string> waiting(rounds.transfer.waiting.frames.size());
    std::transform(rounds.transfer.waiting.frames.begin(), rounds.transfer.waiting.frames.end(), waiting.begin(),
                   [](const auto& entry) { return entry.first; });
    for (const auto& frame : waiting)
      if (auto item = take_up_frame(run, rounds.transfer.waiting, frame, board.left_queue)) {
        rounds.attempts[frame] = 0;
        if (auto album = planned_album_by_name(run, frame)) mark(rounds, *album, true);
        work.push_back(std::move(*item));
      }
    co_return std::nullopt;
  }
  if (const auto* gone = std::get_if<Halt::PasswordChanged>(&halt.arm)) {
    const auto password = static_cast<std::int64_t>(gone->password);
    const Halt changed(JobStop(JobStop::PasswordsChanged{password}));
    if (++rounds.password_rereads > 1) co_return changed;
    auto reading = ops.password_active(password);
    auto active = co_await std::move(reading);
    if (!active) co_return std::move(active).error();
    if (*active) co_return std::nullopt;
    co_return changed;
  }
  co_return halt;
}

}  // namespace

std::vector<WorkItem> first_work(JobRun& run) {
  std::vector<WorkItem> work;
  for (std::size_t i = 0; i < run.frames().size(); ++i) work.emplace_back(i);
  const auto* hidden = std::get_if<std::set<std::string>>(&run.record->hidden);
  if (!hidden) return work;
  auto reading = run.record->ledger_lock();
  for (const auto& [frame, state] : reading->frame_states)
    if (state.copy && !run.record->frames_by_key.contains(frame) && !hidden->contains(frame)) work.emplace_back(frame);
  return work;
}

std::int64_t retry_wait_ms(const Timing& timing, std::uint32_t n) {
  return backoff_ms(timing, std::min<std::uint32_t>(std::max<std::uint32_t>(n, 1), 17));
}

asio::awaitable<pexa_core::Result<TransfersDone, Halt>> run_transfers(JobRun& run, Timing timing,
                                                                     const RoundOps& ops, Rounds& rounds,
                                                                     const RunBoard& board) {
  std::vector<WorkItem> work = first_work(run);
  for (std::int64_t album : album_list(run)) mark(rounds, album, true);
  {
    auto reading = run.record->ledger_lock();
    for (const auto& [frame, state] : reading->frame_states)
      if (const auto* open = std::get_if<ul::Pending>(&state.pending)) mark(rounds, open->album, true);
  }
  bool pause = false;
  auto keeps_press = [&] { return run.record->run_mark.load() && run.record->press.load() != 0; };

  while (true) {
    // The round gate.
    if (keeps_press() && ops.discarded && ops.discarded()) co_return pexa_core::err(Halt(JobStop(JobStop::Discarded{})));
    // A batch read-back that ended in a halt the run got over kept its work items: they are
    // driven again, and each filed photo among them asks for its read-back anew.
    for (auto& kept : rounds.read_backs.kept)
      if (kept.key) {
        rounds.attempts[item_frame_name(run, *kept.key)] = kept.number;
        work.push_back(std::move(*kept.key));
      }
    rounds.read_backs.kept.clear();
    if (work.empty()) {
      auto asking = ops.next_batch();
      BatchAnswer next = co_await std::move(asking);
      if (auto* batch = std::get_if<batch_answer::Work>(&next)) {
        for (auto& item : batch->items)
          if (item.key) {
            rounds.attempts[item_frame_name(run, *item.key)] = item.number;
            work.push_back(std::move(*item.key));
          }
        for (std::int64_t album : batch->albums) mark(rounds, album, true);
      } else if (auto* halt = std::get_if<Halt>(&next)) {
        auto resolving = resolve_halt(std::move(*halt), run, ops, rounds, board, work);
        if (std::optional<Halt> kept = co_await std::move(resolving)) co_return pexa_core::err(std::move(*kept));
        continue;
      } else {
        // The ending.
        if (keeps_press() && ops.discarded && ops.discarded())
          co_return pexa_core::err(Halt(JobStop(JobStop::Discarded{})));
        auto spending = ops.append_end();
        if (std::optional<Halt> failed = co_await std::move(spending)) co_return pexa_core::err(std::move(*failed));
        auto ending = ops.end_upload(failed_frames(run, rounds.transfer.failures));
        auto ended = co_await std::move(ending);
        if (!ended) co_return pexa_core::err(std::move(ended).error());
        if (*ended == ledger::Ending::LedgerMoved) continue;
        co_return TransfersDone{rounds.transfer.failures, *ended};
      }
      if (work.empty()) continue;
    }
    if (rounds.retried != 0) {
      auto sleeping = ops.sleep(retry_wait_ms(timing, rounds.retried));
      if (std::optional<Halt> halt = co_await std::move(sleeping)) co_return pexa_core::err(std::move(*halt));
    }
    if (pause) {
      auto sleeping = ops.sleep(timing.settle_wait_ms);
      if (std::optional<Halt> halt = co_await std::move(sleeping)) co_return pexa_core::err(std::move(*halt));
    }

    // The round.
    run.record->halt.clear();
    RoundEnd end;
    auto preparing = ops.before_round();
    if (std::optional<Halt> halt = co_await std::move(preparing)) {
      end.unsent = std::move(work);
      end.halt = std::move(halt);
    } else {
      auto sending = ops.round(std::move(work), rounds.album_marks);
      end = co_await std::move(sending);
    }
    work = std::move(end.unsent);
    rounds.album_marks.clear();
    pause = false;
    bool retry = false;
    // The albums the round made whose new frames wait to have them listed.
    for (std::int64_t album : end.to_list) mark(rounds, album, false);
    for (auto& [item, step] : end.handed_back) {
      const std::string frame = item_frame_name(run, item);
      const bool pass = std::holds_alternative<step_end::PassAlbum>(step);
      const std::uint32_t attempts = (rounds.attempts[frame] += pass ? 0 : 1);
      if (attempts > kFrameAttempts) {
        fail_frame(run, rounds.transfer, board, item, FW{FW::Arm::DidNotSettle, 0, {}});
        continue;
      }
      if (auto* list = std::get_if<step_end::ListAlbum>(&step)) {
        mark(rounds, list->album, list->fresh);
        pause = pause || list->in_flight;
        work.push_back(item);
      } else if (auto* asked = std::get_if<step_end::PassAlbum>(&step)) {
        mark(rounds, asked->album, true);
        retry = true;
        work.push_back(item);
      } else if (auto* settled = std::get_if<step_end::Settled>(&step)) {
        if (settled->failed) {
          fail_frame(run, rounds.transfer, board, item, settled->failed);
        } else {
          rounds.transfer.waiting.frames.erase(frame);
          std::erase(rounds.transfer.waiting.order, frame);
          if (board.left_queue) board.left_queue(frame);
        }
      } else if (auto* recorded = std::get_if<step_end::Recorded>(&step)) {
        fail_frame(run, rounds.transfer, board, item, std::nullopt);  // waits for its read-back
        rounds.read_backs.requests.push_back(ReadBackRequest{frame, item, attempts, recorded->photo});
      } else if (std::holds_alternative<step_end::Again>(step)) {
        work.push_back(item);
      }
      if (auto state = clone_frame(*run.record, frame); state && state->copy && !rounds.album_marks.contains(state->copy->album))
        rounds.album_marks[state->copy->album] = false;
    }
    if (end.halt) {
      auto resolving = resolve_halt(std::move(*end.halt), run, ops, rounds, board, work);
      if (std::optional<Halt> kept = co_await std::move(resolving)) co_return pexa_core::err(std::move(*kept));
    }
    if (!retry || end.reset) {
      rounds.retried = 0;
    } else if (++rounds.retried > kRetriedRounds) {
      // Round after round asked for an album pass and none made headway: the platform is not
      // answering as it should, and the queue stops rather than the job.
      co_return pexa_core::err(Halt(QueueStop(QueueStop::Unreachable{})));
    }
  }
}

}  // namespace pexa_upload::engine

#include "upload/next_batch.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace pexa_upload::engine {

namespace {

namespace ul = pexa_store::upload_ledger;
using FW = ul::FailedWhy;

using AnswerChannel = asio::experimental::concurrent_channel<void(asio::error_code, ReadBackAnswer)>;

template <class Op>
asio::awaitable<void> hand_over(Op op, AnswerChannel& out) {
  ReadBackAnswer answer = co_await std::move(op);
  auto handing = out.async_send(asio::error_code{}, std::move(answer), asio::use_awaitable);
  co_await std::move(handing);
}

// The waiting frames whose photo's fix the photographer marked done, in name order.
std::vector<std::string> fixed_waiting(JobRun& run, const Waiting& waiting) {
  std::vector<std::string> out;
  auto reading = run.record->ledger_lock();
  for (const auto& [frame, unused] : waiting.frames) {
    const auto* state = ul::find_frame(*reading, frame);
    if (!state || !state->copy) continue;
    const bool done = std::any_of(reading->done_fixes.begin(), reading->done_fixes.end(), [&](const FixEntry& f) {
      return f.frame == frame && f.photo == state->copy->photo;
    });
    if (done) out.push_back(frame);
  }
  return out;
}

}  // namespace

std::set<std::int64_t> read_back_candidates(JobRun& run) {
  std::set<std::int64_t> out;
  for (const auto& entry : run.record->frames_by_password) out.insert(entry.first);
  auto reading = run.record->ledger_lock();
  for (const auto& entry : run.record->frames_by_key)
    if (const auto* state = ul::find_frame(*reading, entry.first)) out.insert(state->filed.begin(), state->filed.end());
  return out;
}

asio::awaitable<BatchAnswer> next_batch(JobRun& run, TransferState& state, ReadBackState& read_backs,
                                        const RunBoard& board, const BatchOps& ops) {
  if (ops.read_ledger) {
    auto reading = ops.read_ledger();
    if (std::optional<Halt> halt = co_await std::move(reading)) co_return std::move(*halt);
  }
  auto executor = co_await asio::this_coro::executor;
  AnswerChannel channel(executor, 64);
  ReadBackStarters start;
  start.password = [&](std::int64_t password) {
    asio::co_spawn(executor, hand_over(ops.read_password(password), channel), asio::detached);
  };
  start.batch = [&](ReadBackBatch batch) {
    asio::co_spawn(executor, hand_over(ops.read_batch(std::move(batch)), channel), asio::detached);
  };

  batch_answer::Work work;
  std::optional<Halt> halt;
  for (std::uint32_t passes = 0;;) {
    const std::vector<std::int64_t> kept =
        passwords_to_read_back(run, read_back_candidates(run), read_backs.queued, read_backs.given_up);
    const bool busy = !kept.empty() || !read_backs.queue.empty() || read_backs.in_flight > 0 ||
                      !read_backs.requests.empty();
    if (!busy) break;
    if (++passes > kReadBackPasses) {
      read_backs.given_up.insert(kept.begin(), kept.end());
      break;
    }
    for (std::int64_t password : kept)
      if (read_backs.queued.insert(password).second) read_backs.queue.push_back(password);
    drain_when_clear(run, read_backs, start);
    if (read_backs.in_flight == 0) break;  // the run holds a stop: nothing could start
    while (read_backs.in_flight > 0) {
      auto receiving = channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      auto [ec, answer] = co_await std::move(receiving);
      if (ec) co_return Halt(Halt::StopAsked{});
      auto folded = list_fold(run, state, read_backs, board, std::move(answer));
      if (!folded) {
        if (!halt) halt = std::move(folded).error();
        continue;  // the others still out are waited for before the step answers
      }
      if (halt) continue;
      for (auto& item : *folded) work.items.push_back(std::move(item));
      drain_when_clear(run, read_backs, start);
    }
    if (halt) co_return std::move(*halt);
  }
  if (std::optional<Halt> held = clone_reading(*run.record)) co_return std::move(*held);

  for (std::int64_t password : read_backs.given_up)
    for (const auto& entry : frames_under_password(run, password))
      record_frame_failure(state, board, entry.first, FW{FW::Arm::FilingsWillNotRead, 0, {}});

  for (const std::string& frame : fixed_waiting(run, state.waiting))
    if (auto item = retry_frame(run, state, board, frame)) work.items.push_back(Resume{std::move(*item), 0});

  if (work.items.empty()) co_return batch_answer::NothingLeft{};
  co_return work;
}

}  // namespace pexa_upload::engine

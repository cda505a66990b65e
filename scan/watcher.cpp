#include "scan/watcher.hpp"

#include <asio/use_awaitable.hpp>

namespace pexa_scan {

asio::awaitable<RetagOutcome> retag_owed(Scans& scans, const OwedRetag& owed, const RetagOnPool& on_pool) {
  scans.owe_retag(owed);
  auto taken = scans.hold(owed.job, Purpose::Retag);
  if (!taken) co_return RetagOutcome{RetagOutcome::Kind::Held, 0, {}};
  Scans::Hold hold = std::move(taken).value();
  scans.settle_retag(owed.login, owed.job);
  RetagStep step;
  std::optional<std::string> died;
  try {
    step = co_await on_pool(owed);
  } catch (const std::exception& e) {
    died = std::string("the re-tag stopped without answering: ") + e.what();
  } catch (...) {
    died = std::string("the re-tag stopped without answering");
  }
  RetagOutcome outcome;
  if (died) {
    outcome = {RetagOutcome::Kind::Fault, 0, *died};
  } else if (step.kind == RetagStep::Kind::Failed) {
    outcome = {RetagOutcome::Kind::Fault, 0, step.failure};
  } else if (step.kind == RetagStep::Kind::Done) {
    outcome = {RetagOutcome::Kind::Reread, step.count, {}};
  }
  if (outcome.kind == RetagOutcome::Kind::Fault) {
    scans.set_fault(outcome.fault);
    scans.owe_retag(owed);
  }
  hold.release();
  co_return outcome;
}

asio::awaitable<void> watcher(Scans& scans, SlotEvents emit, RetagOnPool on_pool, std::function<bool()> go_on) {
  std::uint64_t seen = scans.freed_count();
  do {
    co_await scans.async_wait_freed(seen, asio::use_awaitable);
    // The version seen is the one present when the watcher looks, not the one that woke it: the
    // releases between the wake and this look belong to this turn.
    seen = scans.freed_count();
    emit(false);
    bool ran = false, reread = false;
    const std::vector<OwedRetag> owed_now = scans.take_owed();
    for (const OwedRetag& owed : owed_now) {
      const RetagOutcome outcome = co_await retag_owed(scans, owed, on_pool);
      ran = ran || outcome.kind != RetagOutcome::Kind::Held;
      reread = reread || outcome.kind == RetagOutcome::Kind::Reread;
    }
    if (ran) {
      // The re-tags' own releases, and any other during the turn, start no further turn.
      seen = scans.freed_count();
      emit(false);
    }
    if (reread) emit(true);
  } while (go_on());
}

}  // namespace pexa_scan

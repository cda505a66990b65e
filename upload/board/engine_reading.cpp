#include "upload/board/engine_reading.hpp"

namespace pexa_upload::board {

QueueShown refine_running(engine::JobKey job, bool renewing, std::optional<std::int64_t> deadline_ms,
                          std::int64_t now_ms) {
  if (renewing) return QueueShown{engine::QueueState::Paused{engine::Pause::Renewing{}}};
  if (deadline_ms && *deadline_ms > now_ms) {
    const auto left = static_cast<std::uint64_t>(*deadline_ms - now_ms);
    return QueueShown{engine::QueueState::Paused{engine::Pause::AskedToWait{(left + 999) / 1000}}};
  }
  return QueueShown{engine::QueueState::Running{job}};
}

EngineReading take_reading(engine::Reading& reading, std::int64_t now_ms) {
  EngineReading out;
  engine::MainCopy main = reading.main();
  out.queue.state = main.queue;
  out.running = std::move(main.progressing);
  if (out.running) {
    // The photos going now: the engine's list of those in flight.
    out.running->going = reading.going(out.running->job);
    out.bar = reading.photo_bytes_and_bar(*out.running);
  }
  out.stopping = reading.stopping();
  if (auto timing = reading.start_timing()) out.started = StartedShown::of(*timing);
  const auto rereads = reading.rereads();
  for (auto it = rereads.rbegin(); it != rereads.rend(); ++it) out.rereads.push_back(RereadShown::of(*it));
  if (const auto* running = main.queue.get<engine::QueueState::Running>()) {
    const auto deadline = reading.wait_deadline();
    out.queue = refine_running(running->job, reading.renewing(), deadline, now_ms);
  }
  return out;
}

}  // namespace pexa_upload::board

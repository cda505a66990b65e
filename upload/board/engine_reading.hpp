#pragma once
// One reading of the upload engine for the uploads board.
//
// The reading takes the engine's locks in a fixed order: the main lock alone (queue and progress
// copied), then for a running job the photos in flight, the photo bytes counted and the held bar
// together, then the stopping set, the start timing and the rereads, each alone; for a running
// queue the wait deadline and the renewal marker, each alone. It changes nothing in the engine
// but the held bar, which it only raises.
//
// Threading: `take_reading` may run on any thread, beside the engine's writers.
#include <cstdint>
#include <optional>

#include "upload/board/board_rows.hpp"
#include "upload/queue/reading.hpp"

namespace pexa_upload::board {

// A running queue as the page is told it: renewing while a renewal is under way, else asked to
// wait (the seconds left rounded up) while the wait deadline lies ahead, else running.
QueueShown refine_running(engine::JobKey job, bool renewing, std::optional<std::int64_t> deadline_ms,
                          std::int64_t now_ms);

// Reads the engine at `now_ms` (the clock the wait deadline is set on: ms since 1970).
EngineReading take_reading(engine::Reading& reading, std::int64_t now_ms);

}  // namespace pexa_upload::board

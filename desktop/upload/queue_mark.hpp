#pragma once
// The upload queue's worker mark is the upload activity's: each pass of the queue worker takes
// it (refused while an install is marked) and gives it back when the pass ends, so the system is
// held awake exactly while the worker runs.
//
// Threading: the activity has its own lock; the pass calls these from its task.
#include "desktop/upload/hold.hpp"
#include "upload/queue.hpp"

namespace pexa_desktop::upload {

inline void mark_with(pexa_upload::engine::QueueDeps& deps, hold::Activity& activity) {
  deps.begin_worker = [&activity] { return activity.begin_worker() == hold::Begin::Taken; };
  deps.end_worker = [&activity] { activity.end_worker(); };
}

}  // namespace pexa_desktop::upload

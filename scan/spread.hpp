#pragma once
// Work on many small independent items (a file each) spread over a few threads: the calling thread
// and up to three more, so that a scan's steps that touch every photo's file do not stand on one
// thread for seconds.
#include <cstddef>
#include <functional>

namespace pexa_scan {

// Runs `each(i)` once for every i below `items`, each on one of the threads, in no set order.
// `keep_going` is asked on the calling thread alone, before each item it takes itself; false, the
// other threads stop at their next item. Whether every item was done. An item that throws stops
// the others at their next item as well, and once all have ended the call throws what the lowest
// item that threw threw. Small batches stay on the
// calling thread: a thread is added for each `per_thread` items, so items that take long each can
// name a smaller share.
bool spread(std::size_t items, const std::function<bool()>& keep_going, const std::function<void(std::size_t)>& each,
            std::size_t per_thread = 64);

}  // namespace pexa_scan

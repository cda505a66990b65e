#pragma once
// A few large pieces of work that read shared values alone, each on a thread of its own: the
// first on the calling thread, every other on a scoped thread that has ended before the call
// returns.
//
// Threading: `each` is called from several threads at once, once for each index; what it writes
// must be its index's own.
#include <cstddef>
#include <functional>

namespace pexa_upload {

// Calls `each(i)` once for every i below `count`; once all have ended, throws what the lowest
// index that threw threw.
void side_by_side(std::size_t count, const std::function<void(std::size_t)>& each);

}  // namespace pexa_upload

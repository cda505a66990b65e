#include "platform/heap.hpp"

#include <malloc.h>

#include <algorithm>
#include <climits>

namespace pexa_platform {

bool bound_heap_arenas(std::size_t arenas) {
  const int bound = static_cast<int>(std::clamp<std::size_t>(arenas, 1, INT_MAX));
  return mallopt(M_ARENA_MAX, bound) == 1;
}

}  // namespace pexa_platform

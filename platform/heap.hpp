#pragma once
// The C library's heap, as a long-running program with many threads sets it up once.
//
// Threading: `bound_heap_arenas` is called once, at the program's start before it starts any
// thread. Under a sanitizer that brings its own allocator the bound is not taken.
#include <cstddef>

namespace pexa_platform {

// Bounds the heap's arenas to `arenas` (at least 1) for the rest of the process: threads share
// them instead of each taking one of its own, so memory one thread frees is there for the others
// rather than held apart. Answers whether the bound was taken.
bool bound_heap_arenas(std::size_t arenas);

}  // namespace pexa_platform

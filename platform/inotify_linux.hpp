#pragma once
// The events an inotify instance has queued, read without waiting.
#include <cstdint>
#include <functional>

namespace pexa_platform {

// Hands each event queued on the non-blocking inotify descriptor `fd` to `each` (its watch and
// mask), until none is left. Answers false when the descriptor failed, which leaves events unread.
bool drain_inotify(int fd, const std::function<void(int watch, std::uint32_t mask)>& each);

}  // namespace pexa_platform

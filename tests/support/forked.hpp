#pragma once
// Running a piece of work in a forked copy of this process, for tests that need a second
// process (another lock holder) or a process whose writes fail (a full disk).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pexa_test {

// A forked copy of a process with more threads than the one that forks may find a lock another
// of them held at that moment (the allocator's, say) held for good, and hang on it; so a copy that
// does more than async-signal-safe calls is forked only from a process running one thread (a test
// that needs one beside threads starts a FreshChild, tests/support/fresh_child.hpp). Answers
// whether this process runs its calling thread alone (the sanitizer's own aside), and fails the
// running test, naming the others, when it does not.
bool alone_to_fork(const char* what);

// How many threads of this process named `name` (as the system keeps it: at most 15 bytes) have
// not ended; nothing when the system will not list them.
std::optional<std::size_t> live_threads_named(std::string_view name);

// Waits, up to `bound`, for exactly `count` threads named `name` to be running, and answers
// whether they were. A thread just started names itself a moment later, and one joined a moment
// ago can still be listed on its way out of the kernel: both are waited for.
bool live_threads_named_reach(std::string_view name, std::size_t count, std::chrono::milliseconds bound);

// Runs `body` in a forked copy of this process and answers its result as the child's exit
// status (0 to 255), or -1 when the child could not be started or did not exit normally, or the
// process ran other threads (a failure of the test, as above).
int run_in_child(const std::function<int()>& body);

// Runs `body` in a forked copy of this process and kills that copy (SIGKILL, no clean-up of any
// kind) once `after` has passed. Answers whether the kill struck while `body` was still running.
bool kill_child_after(const std::function<void()>& body, std::chrono::milliseconds after);

// The same, the copy killed as soon as `ready` (asked in this process every millisecond) answers
// true, or once `limit` has passed. Answers false too when the copy ended before.
bool kill_child_when(const std::function<void()>& body, const std::function<bool()>& ready,
                     std::chrono::milliseconds limit);

// The id of a process that has ended: a forked copy that exited at once, waited for.
long ended_process();

// Makes every write past `bytes` of any file fail in this process with std::errc::file_too_large,
// as a full disk would. Meant for a child of run_in_child.
void limit_file_size(std::uint64_t bytes);

}  // namespace pexa_test

#pragma once
// A second process for tests that starts afresh: this test program run again, from its entry,
// into a child entry it registered, rather than a forked copy of the running test. A copy forked
// from a process with other threads (a stand-in's workers, a pool) may find a lock one of them
// held at that moment (the allocator's, say) held for good, so it may make only async-signal-safe
// calls; a fresh process has no such locks and rebuilds what it needs from what it is handed.
//
// What the child is handed goes through an inherited pipe, never its arguments or environment:
// those stay readable in /proc for the whole life of the process (unsetenv does not wipe them),
// and a test hands the child its secret items' master key.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_test {

// Named values a child entry is handed (any bytes).
using Handed = std::map<std::string, std::string>;
using ChildEntryBody = int (*)(const Handed&);

// Registers `body` as the child entry `name` of this test program; meant for a namespace-scope
// object of the test's own file. Its answer (0 to 255) becomes the child's exit status.
struct ChildEntry {
  ChildEntry(const char* name, ChildEntryBody body);
};

class FreshChild {
 public:
  // Starts this test program afresh running the child entry `name`, handed `handed`.
  FreshChild(std::string_view name, const Handed& handed);
  ~FreshChild();
  FreshChild(const FreshChild&) = delete;
  FreshChild& operator=(const FreshChild&) = delete;

  // Ends the child at once (SIGKILL) and waits for it.
  void kill();
  // Ends the child (SIGKILL, no clean-up of any kind) once `ready` answers true, looked at every
  // millisecond, or once `limit` has passed, and waits for it. Answers whether the kill struck it:
  // false when it had ended of itself, or never started.
  bool kill_when(const std::function<bool()>& ready, std::chrono::milliseconds limit);
  // The child's exit status, or -1 when it was killed, could not start or did not exit normally.
  int wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Ends the child `pid` of this process (SIGKILL, no clean-up of any kind) once `ready` answers
// true, looked at every millisecond, or once `limit` has passed, unless it ends of itself first,
// and waits for it. Answers whether the kill struck it, and its wait status in `status`.
bool kill_child_process_when(pid_t pid, const std::function<bool()>& ready, std::chrono::milliseconds limit,
                             int& status);

// When this process was started as a FreshChild: runs its entry and answers its exit status
// (254 for an entry this program does not have or a hand-over that will not read). Otherwise
// nothing. The test programs' main asks it first.
std::optional<int> run_child_entry();

}  // namespace pexa_test

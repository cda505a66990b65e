#include "tests/support/forked.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/fresh_child.hpp"

namespace pexa_test {
namespace {

// Threads a sanitizer's runtime keeps of its own: ThreadSanitizer starts one with the program's
// first thread and stops it around a fork.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kRuntimeThreads = 1;
#else
constexpr std::size_t kRuntimeThreads = 0;
#endif

// Asks `done` every millisecond until it answers true or `bound` has passed; answers its last answer.
bool polled_within(std::chrono::milliseconds bound, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Walks the threads of this process that have not ended, handing each one's id and name to
// `seen`; false when /proc/self/task will not list.
bool walk_live_threads(const std::function<void(const std::string& id, const std::string& name)>& seen) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string id = task.path().filename().string();
    // A thread that has ended (joined, its entry not yet gone) holds nothing.
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    const std::size_t after_name = stat.rfind(')');
    if (after_name != std::string::npos && after_name + 2 < stat.size() &&
        (stat[after_name + 2] == 'Z' || stat[after_name + 2] == 'X'))
      continue;
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    seen(id, name);
  }
  return !ec;
}

// The threads of this process other than the caller's that have not ended, up to four of them
// named in `others`; nothing when /proc/self/task will not list.
std::optional<std::size_t> other_threads(std::string& others) {
  const std::string self = std::to_string(::gettid());
  others.clear();
  std::size_t count = 0;
  const bool listed = walk_live_threads([&](const std::string& id, const std::string& name) {
    if (id == self) return;
    if (++count <= 4) others += " " + id + " (" + name + ")";
  });
  if (!listed) return std::nullopt;
  return count;
}

}  // namespace

std::optional<std::size_t> live_threads_named(std::string_view name) {
  std::size_t count = 0;
  if (!walk_live_threads([&](const std::string&, const std::string& named) { count += named == name; })) return std::nullopt;
  return count;
}

bool live_threads_named_reach(std::string_view name, std::size_t count, std::chrono::milliseconds bound) {
  return polled_within(bound, [&] { return live_threads_named(name) == count; });
}

bool alone_to_fork(const char* what) {
  // A thread joined a moment ago may still be on its way out of the kernel, listed and not yet
  // marked ended: the others are looked at again until they are gone, for a bound no thread's
  // exit takes, and only those still there at its end are a fault.
  std::string others;
  std::optional<std::size_t> count;
  polled_within(std::chrono::seconds(2), [&] {
    count = other_threads(others);
    return !count || *count <= kRuntimeThreads;
  });
  if (!count) {
    ADD_FAILURE() << what << ": /proc/self/task will not list";
    return false;
  }
  if (*count <= kRuntimeThreads) return true;
  ADD_FAILURE() << what << " forks a copy that runs more than async-signal-safe calls, from a process running "
                << *count << " more thread(s):" << others;
  return false;
}

int run_in_child(const std::function<int()>& body) {
  if (!alone_to_fork("run_in_child")) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(body() & 0xff);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool kill_child_after(const std::function<void()>& body, std::chrono::milliseconds after) {
  const auto at = std::chrono::steady_clock::now() + after;
  return kill_child_when(body, [at] { return std::chrono::steady_clock::now() >= at; }, after + std::chrono::hours(1));
}

bool kill_child_when(const std::function<void()>& body, const std::function<bool()>& ready,
                     std::chrono::milliseconds limit) {
  if (!alone_to_fork("kill_child_when")) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  return kill_child_process_when(pid, ready, limit, status);
}

// Its copy only exits, which is safe beside any threads.
long ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return static_cast<long>(pid);
}

void limit_file_size(std::uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace pexa_test

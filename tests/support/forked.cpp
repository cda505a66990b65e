#include "tests/support/forked.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace pexa_test {

int run_in_child(const std::function<int()>& body) {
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
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t got = 0;
  // Looks for the moment every millisecond, and stops looking once the copy has ended.
  while (!ready() && std::chrono::steady_clock::now() < until) {
    do {
      got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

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

#include "tests/support/fresh_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace pexa_test {
namespace {

constexpr const char* kEntryVariable = "PEXA_TEST_CHILD";
// The child's end of the hand-over pipe.
constexpr int kHandedFd = 3;

std::map<std::string, ChildEntryBody>& entries() {
  static std::map<std::string, ChildEntryBody> all;
  return all;
}

// Each value as "name=HEX\n": any bytes, read back whole.
std::string encode(const Handed& handed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const auto& [name, value] : handed) {
    if (name.find_first_of("=\n") != std::string::npos) throw std::invalid_argument("a handed name holds = or a newline");
    text += name;
    text += '=';
    for (unsigned char c : value) {
      text += kHex[c >> 4];
      text += kHex[c & 0xF];
    }
    text += '\n';
  }
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Handed> decode(const std::string& text) {
  Handed handed;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t eq = text.find('=', at);
    const std::size_t end = text.find('\n', at);
    if (eq == std::string::npos || end == std::string::npos || eq > end || (end - eq - 1) % 2 != 0) return std::nullopt;
    std::string value;
    for (std::size_t i = eq + 1; i < end; i += 2) {
      const int hi = hex_digit(text[i]);
      const int lo = hex_digit(text[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      value += static_cast<char>(hi * 16 + lo);
    }
    handed.emplace(text.substr(at, eq - at), std::move(value));
    at = end + 1;
  }
  return handed;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the hand-over to a child would not write");
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

ChildEntry::ChildEntry(const char* name, ChildEntryBody body) { entries().emplace(name, body); }

FreshChild::FreshChild(std::string_view name, const Handed& handed) {
  const std::string text = encode(handed);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for a child's hand-over");
  // The whole hand-over is written before the child starts, so it must fit the pipe.
  if (static_cast<long>(text.size()) > ::fcntl(ends[1], F_GETPIPE_SZ)) {
    ::close(ends[0]);
    ::close(ends[1]);
    throw std::invalid_argument("a child's hand-over larger than its pipe");
  }
  write_all(ends[1], text);
  ::close(ends[1]);
  // Kept above the descriptor the child reads, so that moving it there clears its close-on-exec.
  const int read_end = ::fcntl(ends[0], F_DUPFD_CLOEXEC, kHandedFd + 1);
  ::close(ends[0]);
  if (read_end < 0) throw std::runtime_error("no descriptor for a child's hand-over");

  const std::string entry = std::string(kEntryVariable) + "=" + std::string(name);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, kEntryVariable, std::strlen(kEntryVariable)) == 0 && (*e)[std::strlen(kEntryVariable)] == '=') continue;
    env.push_back(*e);
  }
  env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* const argv[] = {program, nullptr};

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, read_end, kHandedFd);
  // Nothing else of the test's descriptors (the stand-in's sockets, say) reaches the child.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, kHandedFd + 1);
  const int spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv, env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(read_end);
  if (spawned != 0) pid_ = -1;
}

FreshChild::~FreshChild() {
  if (pid_ > 0) kill();
}

void FreshChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

bool FreshChild::kill_when(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return false;
  int raw = 0;
  const bool struck = kill_child_process_when(pid_, ready, limit, raw);
  status_ = !struck && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  pid_ = -1;
  return struck;
}

bool kill_child_process_when(pid_t pid, const std::function<bool()>& ready, std::chrono::milliseconds limit,
                             int& status) {
  const auto until = std::chrono::steady_clock::now() + limit;
  status = 0;
  pid_t got = 0;
  // Stops looking once the child has ended.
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

int FreshChild::wait() {
  if (pid_ <= 0) return status_;
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, 0);
  } while (got < 0 && errno == EINTR);
  pid_ = -1;
  status_ = got > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status_;
}

std::optional<int> run_child_entry() {
  const char* asked = std::getenv(kEntryVariable);
  if (asked == nullptr) return std::nullopt;
  const std::string name = asked;
  // The child's own children start as test programs again, not as this entry.
  ::unsetenv(kEntryVariable);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(kHandedFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "child entry %s: its hand-over would not read\n", name.c_str());
      return 254;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(kHandedFd);
  const auto handed = decode(text);
  const auto entry = entries().find(name);
  if (!handed || entry == entries().end()) {
    std::fprintf(stderr, "child entry %s: %s\n", name.c_str(), handed ? "no such entry" : "its hand-over would not read");
    return 254;
  }
  try {
    return entry->second(*handed) & 0xFF;
  } catch (...) {
    return 255;
  }
}

}  // namespace pexa_test

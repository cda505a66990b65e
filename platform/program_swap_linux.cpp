#include "platform/program_swap.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file.hpp"

namespace pexa_platform {

namespace fs = std::filesystem;

std::optional<fs::path> running_program() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  return self;
}

namespace {

// Runs `program --version` and answers its first line, or none when it does not run, fails, or
// says nothing within `patience`.
std::optional<std::string> version_of(const fs::path& program, std::chrono::milliseconds patience) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const std::string path = program.string();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--version"), nullptr};
    ::execv(path.c_str(), argv);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  bool ended = false;  // the output reached its end: the child is exiting of itself
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    said.append(buffer, static_cast<std::size_t>(n));
    if (said.size() > 4096) break;
  }
  ::close(out[0]);
  int status = 0;
  for (;;) {
    const pid_t reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped == child || (reaped < 0 && errno != EINTR)) break;
    if (!ended || std::chrono::steady_clock::now() >= until) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(2000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return said.substr(0, said.find('\n'));
}

}  // namespace

std::optional<SwapFailure> swap_program(const fs::path& program, std::string_view content, std::string_view version,
                                        std::chrono::milliseconds patience) {
  const fs::path folder = program.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0) return SwapFailure::NotWritable;
  const fs::path fresh = fs::path(program.string() + ".new");
  const fs::path previous = fs::path(program.string() + ".previous");
  // A new file left by an earlier install that failed part-way is ours to replace.
  ::unlink(fresh.c_str());
  {
    auto file = File::open(fresh, File::Mode::CreateNew);
    if (!file) return SwapFailure::NotWritten;
    const bool written = file->write_all(content).ok() && ::chmod(fresh.c_str(), 0755) == 0 && file->sync().ok() &&
                         file->close().ok();
    if (!written) {
      ::unlink(fresh.c_str());
      return SwapFailure::NotWritten;
    }
  }
  if (version_of(fresh, patience) != std::string(version)) {
    ::unlink(fresh.c_str());
    return SwapFailure::WrongVersion;
  }
  ::unlink(previous.c_str());
  if (::link(program.c_str(), previous.c_str()) != 0 || ::rename(fresh.c_str(), program.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return SwapFailure::NotSwapped;
  }
  (void)sync_directory(folder);
  return std::nullopt;
}

void exec_program(const fs::path& program) {
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
}

}  // namespace pexa_platform

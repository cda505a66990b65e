#pragma once
// Programs a test runs as processes of their own: the stand-in program, whose model outlives the
// processes a test kills and starts again, and any other program, started, killed or awaited.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pexa_standin {

class Process {
 public:
  // Starts `args[0]` with the arguments after it; its standard output goes to `out` when given
  // (a pipe the caller reads), else is left as this process's.
  explicit Process(const std::vector<std::string>& args, int* out = nullptr);
  ~Process();  // kills it (SIGKILL) when it still runs, and waits for it
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  // Its exit status when it has exited by now (-1 when killed by a signal); none while it runs.
  std::optional<int> poll();
  int wait();
  // Its largest resident set in KiB, once it has been waited for (0 before, or where the system
  // will not say).
  std::uint64_t peak_kib() const { return peak_kib_; }
  // Ends it with `signal` and waits for it.
  void end(int signal);
  // Stops it (SIGSTOP) and waits until it has stopped, or exited: false when it has exited.
  bool pause();
  // Lets a paused process go on.
  void resume();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::uint64_t peak_kib_ = 0;
};

// The stand-in program, ended (SIGTERM) with this object.
class StandinProgram {
 public:
  StandinProgram(const std::filesystem::path& program, std::vector<std::string> args = {});
  ~StandinProgram();
  // "http://127.0.0.1:PORT", empty when it did not start.
  const std::string& base() const { return base_; }
  // One request to it: the status (0 when no reply came) and the body.
  std::pair<int, std::string> ask(const std::string& method, const std::string& path, const std::string& body = {}) const;

 private:
  std::optional<Process> process_;
  std::string base_;
};

// Runs a program to its end: its exit status, -1 when a signal ended it.
int run_program(const std::vector<std::string>& args);

// The same, with the program's own largest resident set in KiB.
struct Ran {
  int status = -1;
  std::uint64_t peak_kib = 0;
};
Ran run_program_measured(const std::vector<std::string>& args);

}  // namespace pexa_standin

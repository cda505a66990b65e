#include "tests/standin/program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

extern char** environ;

namespace pexa_standin {

Process::Process(const std::vector<std::string>& args, int* out) {
  if (args.empty()) return;
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (::pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  }
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (out) {
    ::close(pipe_fds[1]);
    *out = pipe_fds[0];
  }
}

Process::~Process() {
  if (pid_ > 0 && !status_) end(SIGKILL);
}

namespace {
int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
}  // namespace

std::optional<int> Process::poll() {
  if (pid_ <= 0) return -1;
  if (status_) return status_;
  int raw = 0;
  struct rusage usage {};
  if (::wait4(pid_, &raw, WNOHANG, &usage) == pid_) {
    peak_kib_ = usage.ru_maxrss > 0 ? static_cast<std::uint64_t>(usage.ru_maxrss) : 0;
    status_ = status_of(raw);
  }
  return status_;
}

int Process::wait() {
  if (pid_ <= 0) return -1;
  if (status_) return *status_;
  int raw = 0;
  struct rusage usage {};
  while (::wait4(pid_, &raw, 0, &usage) < 0 && errno == EINTR) {
  }
  peak_kib_ = usage.ru_maxrss > 0 ? static_cast<std::uint64_t>(usage.ru_maxrss) : 0;
  status_ = status_of(raw);
  return *status_;
}

void Process::end(int signal) {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, signal);
  wait();
}

bool Process::pause() {
  if (pid_ <= 0 || status_) return false;
  ::kill(pid_, SIGSTOP);
  int raw = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid_, &raw, WUNTRACED)) < 0 && errno == EINTR) {
  }
  if (waited == pid_ && WIFSTOPPED(raw)) return true;
  if (waited == pid_) status_ = status_of(raw);
  return false;
}

void Process::resume() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGCONT);
}

StandinProgram::StandinProgram(const std::filesystem::path& program, std::vector<std::string> args) {
  args.insert(args.begin(), program.string());
  int out = -1;
  process_.emplace(args, &out);
  if (!process_->started() || out < 0) return;
  std::string line;
  char c;
  while (::read(out, &c, 1) == 1 && c != '\n') line += c;
  ::close(out);
  const std::string mark = "listening on ";
  if (auto at = line.find(mark); at != std::string::npos) base_ = line.substr(at + mark.size());
}

StandinProgram::~StandinProgram() {
  if (process_) process_->end(SIGTERM);
}

std::pair<int, std::string> StandinProgram::ask(const std::string& method, const std::string& path,
                                                 const std::string& body) const {
  if (base_.empty()) return {0, {}};
  httplib::Client client(base_);
  client.set_read_timeout(60, 0);
  httplib::Result r = method == "POST" ? client.Post(path, body, "application/json") : client.Get(path);
  if (!r) return {0, {}};
  return {r->status, r->body};
}

int run_program(const std::vector<std::string>& args) {
  Process p(args);
  return p.wait();
}

Ran run_program_measured(const std::vector<std::string>& args) {
  Process p(args);
  const int status = p.wait();
  return {status, p.peak_kib()};
}

}  // namespace pexa_standin

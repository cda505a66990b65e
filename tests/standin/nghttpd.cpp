#include "tests/standin/nghttpd.hpp"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace pexa_standin {
namespace {

// The socket inodes of a process's open descriptors.
std::set<std::string> socket_inodes(pid_t pid) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    const std::string t = target.string();
    if (!ec && t.rfind("socket:[", 0) == 0) out.insert(t.substr(8, t.size() - 9));
  }
  return out;
}

// The port a process listens on over IPv4, found through its socket inodes; 0 when none yet.
std::uint16_t listening_port(pid_t pid) {
  const auto inodes = socket_inodes(pid);
  std::ifstream tcp("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A" || !inodes.count(inode)) continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    return static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
  }
  return 0;
}

}  // namespace

Nghttpd::Nghttpd(const TestCa& ca, const std::filesystem::path& docroot) {
  ca.write_to(keys_.path());
  const std::string key = (keys_.path() / "server.key").string();
  const std::string cert = (keys_.path() / "server.crt").string();
  const std::string root = docroot.string();
  std::vector<std::string> args = {"nghttpd", "-a", "127.0.0.1", "-d", root, "0", key, cert};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "nghttpd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    if ((port_ = listening_port(pid_)) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Nghttpd::~Nghttpd() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string Nghttpd::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace pexa_standin

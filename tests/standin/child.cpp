#include "tests/standin/child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pexa_standin {

ForkedChild::ForkedChild(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ == 0) {
    int code = 255;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code & 0xFF);
  }
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) kill();
}

void ForkedChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

int ForkedChild::wait() {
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

}  // namespace pexa_standin

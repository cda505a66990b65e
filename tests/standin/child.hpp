#pragma once
// A second process for tests: a forked copy of this one that runs a piece of work, which the test
// can kill at a moment of its choosing (to stand for a program that stops mid-way) or wait for.
#include <sys/types.h>

#include <functional>

namespace pexa_standin {

class ForkedChild {
 public:
  // Starts `body` in a forked copy; its answer (0 to 255) becomes the child's exit status.
  explicit ForkedChild(const std::function<int()>& body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // Ends the child at once (SIGKILL) and waits for it.
  void kill();
  // The child's exit status, or -1 when it was killed, could not start or did not exit normally.
  int wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace pexa_standin

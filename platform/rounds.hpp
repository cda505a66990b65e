#pragma once
// Work that several threads each need done after a step of their own, done once for all who ask
// together (a group commit: one append and flush of many threads' lines, one flush of a folder
// many threads renamed into). A caller adds its part to the gathering round and waits until that
// round has run. A round runs only after every one of its callers joined it, so it covers what
// each did before joining; one caller of the round runs it while the others wait, and callers
// that join meanwhile gather into the next round.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/io.hpp"

namespace pexa_platform {

template <class Batch>
class Rounds {
 public:
  using Run = std::function<IoStatus(Batch&)>;
  explicit Rounds(Run run) : run_(std::move(run)) {}
  Rounds(const Rounds&) = delete;
  Rounds& operator=(const Rounds&) = delete;

  // Adds the caller's part with `add` (called under the lock) and answers the result of the run
  // of the round that holds it. A run that throws answers std::errc::io_error to its round.
  template <class Add>
  IoStatus join(Add&& add) {
    std::unique_lock hold(lock_);
    if (!gathering_) gathering_ = std::make_shared<Round>();
    const std::shared_ptr<Round> mine = gathering_;
    add(mine->batch);
    while (!mine->done) {
      if (running_) {
        ended_.wait(hold);
        continue;
      }
      // No round runs, so every earlier round has ended: the gathering round is the caller's.
      running_ = true;
      gathering_.reset();
      hold.unlock();
      IoStatus result = io_ok();
      try {
        result = run_(mine->batch);
      } catch (...) {
        result = pexa_core::err(std::make_error_code(std::errc::io_error));
      }
      hold.lock();
      mine->result = std::move(result);
      mine->done = true;
      running_ = false;
      ended_.notify_all();
    }
    return mine->result;
  }

 private:
  struct Round {
    Batch batch{};
    bool done = false;
    IoStatus result = io_ok();
  };
  Run run_;
  std::mutex lock_;
  std::condition_variable ended_;
  std::shared_ptr<Round> gathering_;
  bool running_ = false;
};

// Flushes of one folder shared by the threads that made, renamed or removed names in it: a
// caller's flush covers every change it made there before asking.
class FolderFlush {
 public:
  explicit FolderFlush(std::filesystem::path dir);
  IoStatus flush();

 private:
  struct Nothing {};
  std::filesystem::path dir_;
  Rounds<Nothing> rounds_;
};

}  // namespace pexa_platform

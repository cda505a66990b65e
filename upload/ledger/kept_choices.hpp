#pragma once
// Where the records of one job hand each other their copy choices: the press's survey makes
// every frame's choices and its run, built a moment later from the same catalog, commit rows and
// plan, would make the very same ones again. Each choice is kept with what it was made from and
// taken only by a record made from the same (the choices themselves are defined with the
// survey's files).
//
// Threading: any thread; the slot is behind its own lock, held to look or to replace.
#include <memory>
#include <mutex>

namespace pexa_upload::engine {

struct CopyChoices;

class KeptChoices {
 public:
  std::shared_ptr<const CopyChoices> get() const {
    std::lock_guard hold(lock_);
    return choices_;
  }
  // The choices put aside are let go of once the lock is released: a season's are many.
  void put(std::shared_ptr<const CopyChoices> choices) {
    std::unique_lock hold(lock_);
    choices_.swap(choices);
    hold.unlock();
  }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const CopyChoices> choices_;
};

}  // namespace pexa_upload::engine

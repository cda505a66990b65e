#pragma once
// What was made lately from a few jobs' files, one value a job, by the job's scan folder. A person
// looks at one job at a time; the one looked at before is kept beside it, and a third job puts out
// the one asked for longest ago. A kept value is handed out again only while the caller's check
// says it still stands for what was read now. Safe to share among threads; the values never
// change once kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pexa_scan {

template <class T, std::size_t Jobs = 2>
class KeptJobs {
 public:
  // The job's kept value where `stands(value)` says so; else null.
  template <class Stands>
  std::shared_ptr<const T> find(const std::string& job, const Stands& stands) {
    std::lock_guard hold(lock_);
    const auto it = kept_.find(job);
    if (it == kept_.end() || !stands(*it->second.value)) return nullptr;
    it->second.asked = ++asks_;
    return it->second.value;
  }

  void keep(const std::string& job, std::shared_ptr<const T> value) {
    std::lock_guard hold(lock_);
    if (!kept_.contains(job) && kept_.size() >= Jobs)
      kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                   [](const auto& a, const auto& b) { return a.second.asked < b.second.asked; }));
    kept_.insert_or_assign(job, Kept{std::move(value), ++asks_});
  }

 private:
  struct Kept {
    std::shared_ptr<const T> value;
    std::uint64_t asked = 0;  // when it was last asked for, in asks
  };
  std::mutex lock_;
  std::map<std::string, Kept> kept_;
  std::uint64_t asks_ = 0;
};

}  // namespace pexa_scan

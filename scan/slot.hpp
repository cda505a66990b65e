#pragma once
// The machine's one slot: work that changes a job's photos or files (a scan, a folder change, a
// code write, a re-tag, an upload, the launch sweep) holds it in turn. Taking it never waits; a
// caller that may wait does so only while a re-tag or an upload holds it (`wait_for_slot`).
// Giving a hold back wakes whoever listens for a freed slot ("scan-slot-freed" on the page).
//
// Threading: every member may be called from any thread. A `Hold` refers to its `Scans`, which
// must outlive it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace pexa_scan {

enum class Purpose : std::uint8_t {
  Scan = 0,
  Bind = 1,    // binding, unbinding, cancelling a scan
  Change = 2,  // removing a folder, reviewing a photo, finishing a job, setting an upload record aside
  Codes = 3,   // writing or putting back codes
  Retag = 4,
  Sweep = 5,  // the launch sweep, with no job
  Upload = 6,
};

struct Holder {
  std::optional<std::int64_t> job;
  Purpose purpose = Purpose::Scan;
  friend bool operator==(const Holder&, const Holder&) = default;
};

class Scans {
 public:
  explicit Scans(std::filesystem::path scans_folder = {}) : scans_folder_(std::move(scans_folder)) {}
  Scans(const Scans&) = delete;
  Scans& operator=(const Scans&) = delete;

  // The slot held for one piece of work; given back when dropped.
  class Hold {
   public:
    Hold(Hold&& o) noexcept : scans_(std::exchange(o.scans_, nullptr)) {}
    Hold& operator=(Hold&& o) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class Scans;
    explicit Hold(Scans* s) : scans_(s) {}
    Scans* scans_ = nullptr;
  };

  const std::filesystem::path& scans_folder() const { return scans_folder_; }

  // The slot for the job and purpose, or who holds it now.
  pexa_core::Result<Hold, Holder> hold(std::optional<std::int64_t> job, Purpose purpose);
  std::optional<Holder> holder() const;

  // Blocking: while a re-tag or an upload holds the slot, sleeps 15 ms at a time, for at most
  // 10 s in all. Never refuses; the caller then tries `hold`. `sleep` is replaceable for tests.
  void wait_for_slot(const std::function<void(std::chrono::milliseconds)>& sleep = {}) const;

  // The last scan fault, which Diagnostics shows.
  void set_fault(std::string text);
  std::optional<std::string> fault() const;

  // The scan directories' write lock (hiding, unhiding, reviewing, the upload engine); blocking.
  std::unique_lock<std::mutex> lock_writes() { return std::unique_lock(writes_); }

  // Called, outside the state's lock, each time a hold is given back.
  void on_freed(std::function<void()> listener);

 private:
  void freed();

  std::filesystem::path scans_folder_;
  mutable std::mutex lock_;
  std::optional<Holder> holder_;
  std::optional<std::string> fault_;
  std::function<void()> on_freed_;
  std::mutex writes_;
};

}  // namespace pexa_scan

#pragma once
// The machine's one slot: work that changes a job's photos or files (a scan, a folder change, a
// code write, an install, a re-tag, the launch sweep, an upload) holds it in turn. Taking it never
// waits; a caller that may wait does so only while a re-tag or an upload holds it
// (`wait_for_slot`). Every give-back raises the let-go counter, on which the scan watcher tells
// the page "scan-slot-freed" and runs the re-tags owed meanwhile. Besides the slot the state keeps
// the pause or cancel ask of a running scan, the last scan fault and the owed re-tags.
//
// Threading: every member may be called from any thread. The slot, the fault and the owed list
// each have their own mutex, held only for a few steps and never two at once. A `Hold` refers to
// its `Scans`, which must outlive it.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "scan/endings.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_scan {

// The value matters: the wait rule tests its bits (a re-tag is 5, an upload 7).
enum class Purpose : std::uint8_t {
  Scan = 0,
  Bind = 1,     // binding, unbinding, a cancel that finds no scan running
  Change = 2,   // removing a folder, reviewing a photo, finishing a job, setting an upload record aside
  Codes = 3,    // writing or putting back codes, pressing Upload
  Install = 4,  // installing an update, with no job
  Retag = 5,
  Sweep = 6,  // the launch sweep, with no job
  Upload = 7,
};

struct Holder {
  std::optional<std::int64_t> job;
  Purpose purpose = Purpose::Scan;
  friend bool operator==(const Holder&, const Holder&) = default;
};

// Who holds the slot, as a refused command of one job names it to the page ("by").
enum class SlotHolder : std::uint8_t { ThisScan, ThisCodes, Other };
SlotHolder slot_holder(const Holder& held, std::int64_t asking_job);
std::string_view slot_holder_tag(SlotHolder h);  // "this-scan", "this-codes", "other"

// Whether the slot is held for this job by anything but its upload: a job's moves, its
// calibration inputs and its commit are refused while it is.
bool held_for_work_on(const std::optional<Holder>& held, std::int64_t job);
// Whether the slot is held for this job by a bind or another change of its folders, which may
// be moving its photos.
bool folder_change_on(const std::optional<Holder>& held, std::int64_t job);

// What asking a running scan to pause or cancel came to.
enum class AskAnswer : std::uint8_t { Asked, NotScanning, AnotherJobs };
std::string_view ask_tag(AskAnswer a);  // "asked", "not-scanning", "another-jobs"

// A re-tag owed to a job while the slot was busy; kept in memory only.
struct OwedRetag {
  std::string login;
  std::int64_t job = 0;
  std::string code_prefix;
  std::optional<pexa_store::RosterKey> roster_key;
};

// How long a wait for the slot may take, as a clock the tests can drive.
struct SlotClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
  // The steady clock and a timer on the awaiting coroutine's executor.
  static SlotClock real();
};

class Scans {
 public:
  explicit Scans(std::filesystem::path scans_folder = {}, std::shared_ptr<const PhotoIo> reader = nullptr)
      : scans_folder_(std::move(scans_folder)), reader_(std::move(reader)) {}
  Scans(const Scans&) = delete;
  Scans& operator=(const Scans&) = delete;

  // The slot held for one piece of work; given back when dropped or released, on every path.
  class Hold {
   public:
    Hold(Hold&& o) noexcept
        : scans_(std::exchange(o.scans_, nullptr)), stop_(std::move(o.stop_)), warned_(std::move(o.warned_)) {}
    Hold& operator=(Hold&& o) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release();

    // The cells made fresh at this take: the stop request (0 at the take) and the counts a
    // cancel was warned of. A running scan reads them without the slot's lock.
    const std::shared_ptr<StopRequest>& stop() const { return stop_; }
    const std::shared_ptr<Warned>& warned() const { return warned_; }

   private:
    friend class Scans;
    Hold(Scans* s, std::shared_ptr<StopRequest> stop, std::shared_ptr<Warned> warned)
        : scans_(s), stop_(std::move(stop)), warned_(std::move(warned)) {}
    Scans* scans_ = nullptr;
    std::shared_ptr<StopRequest> stop_;
    std::shared_ptr<Warned> warned_;
  };

  const std::filesystem::path& scans_folder() const { return scans_folder_; }
  // The photo reader every scan and re-tag reads through; none where the state was made without.
  const std::shared_ptr<const PhotoIo>& reader() const { return reader_; }

  // The slot for the job and purpose, or who holds it now (the holding unchanged).
  pexa_core::Result<Hold, Holder> hold(std::optional<std::int64_t> job, Purpose purpose);
  std::optional<Holder> holder() const;

  // While a re-tag or an upload holds the slot, looks again every 15 ms until it is free or
  // 10 s have passed since the call; at once otherwise. Answers whether the deadline passed.
  // Never takes the slot. Sleeps between looks without the slot's lock.
  asio::awaitable<bool> wait_for_slot(SlotClock clock) const;
  // The same wait for a caller that waits more than once under one bound: the 10 s run from
  // `began`, a moment on `clock`'s time.
  asio::awaitable<bool> wait_for_slot(SlotClock clock, std::chrono::steady_clock::time_point began) const;
  // The same rule for a blocking thread; `sleep` is replaceable for tests.
  void wait_for_slot(const std::function<void(std::chrono::milliseconds)>& sleep = {}) const;

  // Asks a running scan of the job to pause (1) or cancel (2) with the counts its cancel was
  // warned of. A later ask replaces an earlier one.
  AskAnswer ask(std::int64_t job, std::uint8_t request, ledgers::Asked warned);

  // The last scan fault, which Diagnostics shows; nothing clears it.
  void set_fault(std::string text);
  std::optional<std::string> fault() const;

  // The scan directories' write lock (hiding, unhiding, reviewing, the upload engine); blocking.
  std::unique_lock<std::mutex> lock_writes() { return std::unique_lock(writes_); }

  // The owed re-tags: at most one per (login, job), the latest at the end.
  void owe_retag(OwedRetag owed);
  void settle_retag(const std::string& login, std::int64_t job);
  // Owed, or running now (the slot held for the job's re-tag).
  bool retag_pending(const std::string& login, std::int64_t job) const;
  std::vector<OwedRetag> take_owed();
  // Drops every owed re-tag: the login they were owed for is gone.
  void clear_owed_retags();

  // The let-go counter, raised by one after every give-back.
  std::uint64_t freed_count() const;
  // Completes with the counter once it differs from `seen` (at once where it already does).
  template <class Token>
  auto async_wait_freed(std::uint64_t seen, Token&& token) {
    return asio::async_initiate<Token, void(std::uint64_t)>(
        [this, seen](auto handler) {
          auto held = std::make_shared<decltype(handler)>(std::move(handler));
          wait_freed(seen, [held](std::uint64_t now) {
            auto ex = asio::get_associated_executor(*held);
            asio::post(ex, [held, now] { std::move (*held)(now); });
          });
        },
        token);
  }

  // Called, outside every lock, each time a hold is given back.
  void on_freed(std::function<void()> listener);

 private:
  void freed();
  void wait_freed(std::uint64_t seen, std::function<void(std::uint64_t)> wake);

  struct Holding {
    Holder who;
    std::shared_ptr<StopRequest> stop;
    std::shared_ptr<Warned> warned;
  };

  std::filesystem::path scans_folder_;
  std::shared_ptr<const PhotoIo> reader_;
  mutable std::mutex lock_;
  std::optional<Holding> holding_;
  std::uint64_t freed_count_ = 0;
  std::vector<std::function<void(std::uint64_t)>> freed_waiters_;
  std::function<void()> on_freed_;
  mutable std::mutex fault_lock_;
  std::optional<std::string> fault_;
  mutable std::mutex owed_lock_;
  std::vector<OwedRetag> owed_;
  std::mutex writes_;
};

}  // namespace pexa_scan

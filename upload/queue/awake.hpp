#pragma once
// Keeping the system awake while photos upload: the stored choice (the marker file
// "LetSleepWhileUploading" in the application-data folder lets the system sleep), and the
// "keep-awake" thread that holds or releases the system as the upload activity asks.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/wire.hpp"
#include "platform/keep_awake.hpp"

namespace pexa_upload::awake {

using pexa_core::wire::EnumArm;

inline constexpr std::string_view kMarker = "LetSleepWhileUploading";

// Whether the system is to be held awake while photos upload: false when the marker exists,
// true when it does not or when that cannot be checked.
bool read_setting(const std::filesystem::path& folder);

// Stores the choice for the next launch: removes the marker to keep awake, creates it to let
// the system sleep (making the folder when missing). Answers whether the choice was stored.
bool write_setting(const std::filesystem::path& folder, bool keep_awake);

// What the keep-awake thread is asked: the latest wish wins, earlier unread ones are dropped.
class Requests {
 public:
  void want(bool held);
  // Waits for a wish not yet taken; nothing once the requests are closed.
  std::optional<bool> next();
  // No wish comes any more: next answers nothing from now on.
  void close();
  // The latest wish, taken or not; nothing before the first.
  std::optional<bool> latest() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bool> latest_;
  bool fresh_ = false;
  bool closed_ = false;
};

// The sending side of the keep-awake thread's requests, or the holder that does nothing. The
// thread spawn_keep_awake starts lives as long as a copy of its holder: the last one to go
// closes the requests and joins the thread, which gives back any inhibitor it holds as it ends.
class Holder {
 public:
  static Holder unheld() { return Holder(nullptr); }
  explicit Holder(std::shared_ptr<Requests> requests) : requests_(std::move(requests)) {}

  void want(bool held) const {
    if (requests_) requests_->want(held);
  }
  std::string_view name() const { return requests_ ? "KeepAwake" : "Unheld"; }

 private:
  friend pexa_core::Result<Holder, std::string> spawn_keep_awake(pexa_platform::InhibitBuses buses);
  struct Thread;

  std::shared_ptr<Requests> requests_;
  std::shared_ptr<Thread> thread_;
};

// Starts the thread "keep-awake" (default stack), which takes an inhibitor from the buses
// while it is asked to hold and gives it back when asked to release, and ends with the last
// copy of the holder answered. Fails with the system's description when the thread cannot be
// started.
pexa_core::Result<Holder, std::string> spawn_keep_awake(pexa_platform::InhibitBuses buses = {});

// What became of a keep-awake choice.
enum class KeepAwakeChosen { Kept, CouldNotKeep };

struct KeepAwakeChosenInfo {
  static constexpr std::string_view name = "KeepAwakeChosen";
  static constexpr std::string_view module = "pexa_desktop_lib::upload::awake";
  static constexpr std::string_view doc = "What became of a keep-awake choice.";
  static constexpr std::array<EnumArm<KeepAwakeChosen>, 2> arms{{
      {KeepAwakeChosen::Kept, "kept", "Stored for the next launch and held from now on."},
      {KeepAwakeChosen::CouldNotKeep, "could-not-keep", "The choice could not be written down, so nothing changed."},
  }};
};

}  // namespace pexa_upload::awake

namespace pexa_core::wire {
template <>
struct Wire<pexa_upload::awake::KeepAwakeChosen>
    : StringEnumWire<pexa_upload::awake::KeepAwakeChosen, pexa_upload::awake::KeepAwakeChosenInfo> {};
}  // namespace pexa_core::wire

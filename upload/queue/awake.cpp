#include "upload/queue/awake.hpp"

#include <system_error>

#include "platform/file.hpp"
#include "platform/threads.hpp"

namespace pexa_upload::awake {

bool read_setting(const std::filesystem::path& folder) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(folder / kMarker, ec);
  if (ec) return true;
  return !std::filesystem::exists(status);
}

bool write_setting(const std::filesystem::path& folder, bool keep_awake) {
  std::filesystem::path marker = folder / kMarker;
  std::error_code ec;
  if (keep_awake) {
    if (!pexa_platform::remove_if_present(marker)) return false;
    return pexa_platform::sync_directory(folder).ok() || !std::filesystem::exists(folder);
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  auto file = pexa_platform::File::open(marker, pexa_platform::File::Mode::WriteTruncate);
  if (!file) return false;
  if (!file->sync().ok() || !file->close().ok()) return false;
  return pexa_platform::sync_directory(folder).ok();
}

void Requests::want(bool held) {
  {
    std::lock_guard lock(mutex_);
    latest_ = held;
    fresh_ = true;
  }
  changed_.notify_one();
}

std::optional<bool> Requests::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return fresh_ || closed_; });
  if (closed_) return std::nullopt;
  fresh_ = false;
  return latest_;
}

void Requests::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_one();
}

std::optional<bool> Requests::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

// The running keep-awake thread, closed and joined when the last holder lets go of it.
struct Holder::Thread {
  Thread(std::shared_ptr<Requests> r, pexa_platform::Thread t) : requests(std::move(r)), thread(std::move(t)) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() {
    requests->close();
    thread.join();
  }

  std::shared_ptr<Requests> requests;
  pexa_platform::Thread thread;
};

pexa_core::Result<Holder, std::string> spawn_keep_awake(pexa_platform::InhibitBuses buses) {
  auto requests = std::make_shared<Requests>();
  auto thread = pexa_platform::start_thread("keep-awake", 0, [requests, buses = std::move(buses)]() mutable {
    pexa_platform::SleepInhibitor inhibitor(std::move(buses));
    while (std::optional<bool> held = requests->next()) {
      if (*held) (void)inhibitor.hold("Photos are uploading.");
      else inhibitor.release();
    }
  });
  if (!thread) return pexa_core::err(std::move(thread).error());
  Holder holder(requests);
  holder.thread_ = std::make_shared<Holder::Thread>(requests, std::move(thread).value());
  return holder;
}

}  // namespace pexa_upload::awake

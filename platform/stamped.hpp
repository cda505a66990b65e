#pragma once
// Files read whole and kept parsed while their metadata says they are unchanged.
//
// A file's stamp is its device, inode, size, modification and status-change times. The kernel
// moves the status-change time on every write and every rename onto the path, and no program
// can set it back, but it moves in steps of the file system's clock: two writes inside one step
// leave the same stamp. So a stamp stands for the bytes read only once the file's last change is
// older, by more than any such step, than the moment the read began; a file changed more
// recently is read again every time until it has settled.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "platform/io.hpp"

namespace pexa_platform {

struct Stamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The longest step of a file system's clock this system allows for (FAT's two seconds, with room).
inline constexpr std::chrono::nanoseconds kStampSettle = std::chrono::seconds(3);

// The file's stamp, following links; none when its metadata cannot be read.
std::optional<Stamp> stamp_of(const std::filesystem::path& path);

// Nanoseconds since 1970 on the clock the file system stamps files with.
std::int64_t file_clock_now_ns();

struct StampedBytes {
  std::string bytes;
  // The stamp that stands for these bytes: none when the file changed while it was read or
  // changed too recently (before `began_ns` by less than kStampSettle) to be told apart by it.
  std::optional<Stamp> settled;
};

// The whole file, with the stamp taken before and after the read; `began_ns` is the moment the
// read counts as begun, taken before it. A missing file answers std::errc::no_such_file_or_directory.
Io<StampedBytes> read_stamped(const std::filesystem::path& path, std::int64_t began_ns);

// What a parser made of each file lately, by path, kept while the file's stamp is unchanged. A
// lookup stats the file; only a file whose stamp changed (or never settled) is read and parsed
// again. A parse that fails is not kept. Holds the last `kKept` files; safe to share between
// threads (the parse runs outside the lock).
//
// `read` is the whole of it for most files. A reader that builds on what it made of the file
// before (a file only ever appended to) takes the steps itself: `unchanged`, then its own read and
// `earlier`, then `keep`.
template <class T, class Fault>
class StampedMemo {
 public:
  using Parse = std::function<pexa_core::Result<T, Fault>(std::string_view bytes)>;
  using Value = std::shared_ptr<const T>;

  // `clock` gives the moment a read counts as begun; tests hand one that runs ahead, to stand for
  // a file read long after it last changed.
  explicit StampedMemo(std::function<std::int64_t()> clock = file_clock_now_ns) : clock_(std::move(clock)) {}

  // `missing` is the answer for a file that does not exist; `io` words any other read failure.
  pexa_core::Result<Value, Fault> read(const std::filesystem::path& path, const Parse& parse,
                                      const std::function<pexa_core::Result<Value, Fault>()>& missing,
                                      const std::function<Fault(const std::error_code&)>& io) {
    const std::string key = path.string();
    if (Value same = unchanged(path)) return same;
    auto read = read_stamped(path, began_ns());
    if (!read) {
      forget(key);
      if (read.error() == std::errc::no_such_file_or_directory) return missing();
      return pexa_core::err(io(read.error()));
    }
    auto parsed = parse(read->bytes);
    if (!parsed) {
      forget(key);
      return pexa_core::err(std::move(parsed).error());
    }
    Value value = std::make_shared<const T>(std::move(parsed).value());
    if (read->settled)
      keep(key, read->settled, value);
    else
      forget(key);
    return value;
  }

  // What is kept for the file when its stamp now is the settled one it was kept under; else null.
  Value unchanged(const std::filesystem::path& path) {
    const auto now = stamp_of(path);
    if (!now) return nullptr;
    std::lock_guard hold(lock_);
    const auto it = kept_.find(path.string());
    return it != kept_.end() && it->second.first == now ? it->second.second : nullptr;
  }

  // What is kept for the file, settled or not: only ever something to build on, never an answer.
  Value earlier(const std::string& key) {
    std::lock_guard hold(lock_);
    const auto it = kept_.find(key);
    return it == kept_.end() ? nullptr : it->second.second;
  }

  // Keeps `value` for the file; without a settled stamp it answers no `unchanged`.
  void keep(const std::string& key, std::optional<Stamp> settled, Value value) {
    std::lock_guard hold(lock_);
    if (!kept_.contains(key) && kept_.size() >= kKept) kept_.erase(kept_.begin());
    kept_.insert_or_assign(key, std::pair{settled, std::move(value)});
  }

  void forget(const std::string& key) {
    std::lock_guard hold(lock_);
    kept_.erase(key);
  }

  // The moment a read taken now counts as begun (for read_stamped).
  std::int64_t began_ns() const { return clock_(); }

 private:
  static constexpr std::size_t kKept = 8;
  std::mutex lock_;
  std::map<std::string, std::pair<std::optional<Stamp>, Value>> kept_;
  std::function<std::int64_t()> clock_;
};

}  // namespace pexa_platform

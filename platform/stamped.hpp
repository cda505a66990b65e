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
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/crypto.hpp"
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

// The file as read_stamped reads it, handed to `piece` a megabyte at a time instead of held whole,
// each piece with the size the file had when opened. `piece` answers false to stop the read, which
// then settles on no stamp. Answers the stamp that stands for the bytes handed over, if any.
Io<std::optional<Stamp>> read_stamped_pieces(const std::filesystem::path& path, std::int64_t began_ns,
                                             const std::function<bool(std::string_view, std::uint64_t)>& piece);

// What a parser made of each file lately, by path. A lookup stats the file: a value whose stamp
// settled and is unchanged is served as it is. Any other file is read, and parsed again unless
// its bytes are the very bytes the kept value was made from (a file changed too recently for its
// stamp to vouch for it, read again and again, is parsed once); those bytes are kept only as their
// length and SHA-256 digest. A parse that fails is not kept.
// Holds the last `kKept` files; safe to share between threads (the parse runs outside the lock).
// A read of a file that another thread is reading just then waits for that read to end and then
// looks at what it kept, so that two readers at once (a survey's readiness and its run record both
// open a season's 40 MB catalog at its start) read and parse it once, not side by side.
//
// `read` is the whole of it for most files. A reader that builds on what it made of the file
// before (a file only ever appended to) takes the steps itself: `unchanged`, then its own read and
// `earlier`, then `keep` with the stamp its read settled on.
template <class T, class Fault>
class StampedMemo {
 public:
  using Parse = std::function<pexa_core::Result<T, Fault>(std::string_view bytes)>;
  using Value = std::shared_ptr<const T>;
  using Bytes = std::shared_ptr<const std::string>;

  // `clock` gives the moment a read counts as begun; tests hand one that runs ahead, to stand for
  // a file read long after it last changed.
  // `waiting`, where given, is told each time a read begins to wait for another read of its file.
  explicit StampedMemo(std::function<std::int64_t()> clock = file_clock_now_ns, std::function<void()> waiting = {})
      : clock_(std::move(clock)), waiting_(std::move(waiting)) {}

  // `missing` is the answer for a file that does not exist; `io` words any other read failure.
  // Where the file was read, its bytes are put in `read_bytes` when given (a caller that needs
  // them too need not read the file again); it is left as it was otherwise.
  pexa_core::Result<Value, Fault> read(const std::filesystem::path& path, const Parse& parse,
                                      const std::function<pexa_core::Result<Value, Fault>()>& missing,
                                      const std::function<Fault(const std::error_code&)>& io,
                                      Bytes* read_bytes = nullptr) {
    const std::string key = path.string();
    const Reading reading(*this, key);
    Entry known;
    {
      const auto now = stamp_of(path);
      std::lock_guard hold(lock_);
      if (const auto it = kept_.find(key); it != kept_.end()) {
        if (now && it->second.settled && *it->second.settled == *now) return it->second.value;
        if (it->second.bytes) known = it->second;
      }
    }
    auto read = read_stamped(path, began_ns());
    if (!read) {
      forget(key);
      if (read.error() == std::errc::no_such_file_or_directory) return missing();
      return pexa_core::err(io(read.error()));
    }
    Value value;
    // The bytes' digest, where a kept value is to be told by them or they are to vouch for this one.
    std::optional<Held> held;
    if (known.bytes || !read->settled) held = held_of(read->bytes);
    if (known.bytes && *known.bytes == *held) {
      value = known.value;
    } else {
      auto parsed = parse(read->bytes);
      if (!parsed) {
        forget(key);
        return pexa_core::err(std::move(parsed).error());
      }
      value = std::make_shared<const T>(std::move(parsed).value());
    }
    if (read_bytes) *read_bytes = std::make_shared<const std::string>(std::move(read->bytes));
    // A settled stamp vouches for the value; until then the bytes do.
    put(key, Entry{read->settled, read->settled ? std::nullopt : held, value});
    return value;
  }

  // What is kept for the file when its stamp now is the settled one it was kept under; else null.
  Value unchanged(const std::filesystem::path& path) {
    const auto now = stamp_of(path);
    if (!now) return nullptr;
    std::lock_guard hold(lock_);
    const auto it = kept_.find(path.string());
    return it != kept_.end() && it->second.settled && *it->second.settled == *now ? it->second.value : nullptr;
  }

  // What is kept for the file, settled or not: only ever something to build on, never an answer.
  Value earlier(const std::string& key) {
    std::lock_guard hold(lock_);
    const auto it = kept_.find(key);
    return it == kept_.end() ? nullptr : it->second.value;
  }

  // Keeps `value` for the file (`key` is its path's text). A settled stamp vouches for it: the
  // next `read` or `unchanged` that finds the file so answers it. Without one, `bytes` may: a
  // writer of this process notes what it has just put in the file, `value` made from (or made
  // into) exactly `bytes`, and the next read that finds these bytes there answers it unparsed.
  void keep(const std::string& key, std::optional<Stamp> settled, Bytes bytes, Value value) {
    std::optional<Held> held;
    if (!settled && bytes) held = held_of(*bytes);
    put(key, Entry{settled, held, std::move(value)});
  }

  // Bytes as they are told apart: their length and digest.
  struct Held {
    std::size_t size = 0;
    pexa_core::crypto::Sha256 sha256{};
    friend bool operator==(const Held&, const Held&) = default;
  };
  static Held held_of(std::string_view bytes) { return {bytes.size(), pexa_core::crypto::sha256(bytes)}; }

  // `keep` without a settled stamp, for a writer that told its bytes apart (`held_of`) while they
  // were written rather than after.
  void keep(const std::string& key, Held bytes, Value value) { put(key, Entry{std::nullopt, bytes, std::move(value)}); }

  void forget(const std::string& key) {
    std::lock_guard hold(lock_);
    kept_.erase(key);
  }

  // The moment a read taken now counts as begun (for read_stamped).
  std::int64_t began_ns() const { return clock_(); }

 private:

  struct Entry {
    std::optional<Stamp> settled;
    std::optional<Held> bytes;  // while not settled
    Value value;
  };

  // A read of one file under way, from its look at what is kept to its answer: one at a time for
  // each file.
  class Reading {
   public:
    Reading(StampedMemo& memo, std::string key) : memo_(memo), key_(std::move(key)) {
      std::unique_lock hold(memo_.lock_);
      if (memo_.reading_.contains(key_)) {
        if (memo_.waiting_) memo_.waiting_();
        memo_.ended_.wait(hold, [&] { return !memo_.reading_.contains(key_); });
      }
      memo_.reading_.insert(key_);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() {
      {
        std::lock_guard hold(memo_.lock_);
        memo_.reading_.erase(key_);
      }
      memo_.ended_.notify_all();
    }

   private:
    StampedMemo& memo_;
    std::string key_;
  };

  void put(const std::string& key, Entry entry) {
    std::lock_guard hold(lock_);
    if (!kept_.contains(key) && kept_.size() >= kKept) kept_.erase(kept_.begin());
    kept_.insert_or_assign(key, std::move(entry));
  }

  static constexpr std::size_t kKept = 8;
  std::mutex lock_;
  std::map<std::string, Entry> kept_;
  std::set<std::string> reading_;  // the files being read just now
  std::condition_variable ended_;  // a read of a file ended
  std::function<std::int64_t()> clock_;
  std::function<void()> waiting_;
};

}  // namespace pexa_platform

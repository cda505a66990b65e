#pragma once
// What a record's copy choices and its survey's hashes have read of the files: each file's
// content SHA-256, standing while the file keeps the size and last-write time it had when it was
// read. A survey looks for every frame's file more than once, and stamps the digests it writes
// back with their files' contents; only the first look reads the files.
//
// Threading: shared by the choices of one record, which may run on several threads at once;
// its map is behind its own lock, held shared for one lookup or alone for one insert.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pexa_upload::engine {

class ContentSeen {
 public:
  using Sha256 = std::array<std::uint8_t, 32>;

  // The content read of `path` while it had this size and last-write time; none else.
  std::optional<Sha256> find(const std::filesystem::path& path, std::uint64_t size,
                             std::optional<std::uint64_t> modified) const {
    const std::string& key = key_of(path);
    std::shared_lock hold(lock_);
    const auto at = seen_.find(key);
    if (at == seen_.end() || at->second.size != size || at->second.modified != modified) return std::nullopt;
    return at->second.sha256;
  }
  // `path` read with this size and last-write time (taken before the read).
  void keep(const std::filesystem::path& path, std::uint64_t size, std::optional<std::uint64_t> modified,
            const Sha256& sha256) {
    const std::string& key = key_of(path);
    std::unique_lock hold(lock_);
    if (const auto at = seen_.find(key); at != seen_.end())
      at->second = Seen{size, modified, sha256};
    else
      seen_.emplace(key, Seen{size, modified, sha256});
  }

 private:
  struct Seen {
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;
    Sha256 sha256{};
  };
  // A path's elements, each closed by a NUL (which no element holds): two paths give the same
  // text exactly when they compare equal as paths. Made before the lock is taken, and hashed, so
  // that the choices of a day's job, several threads at once, do not queue on a walk of an ordered
  // map comparing paths element by element. A path whose text has no empty element (no doubled
  // or closing separator) is cut at its separators as it stands: its elements are the names
  // between them, after the root's own "/"; walking it made a path of each element.
  // The key is made in the calling thread's own buffer, good until its next call: a season's
  // choice looks up some 80,000 files, and each key held its own allocation.
  static const std::string& key_of(const std::filesystem::path& path) {
    const std::string& text = path.native();
    thread_local std::string key;
    key.clear();
    key.reserve(text.size() + 8);
    if (text.empty() || text == "/" || text.back() == '/' || text.find("//") != std::string::npos) {
      for (const auto& element : path) {
        key += element.native();
        key += '\0';
      }
      return key;
    }
    std::size_t from = 0;
    if (text.front() == '/') {
      key += '/';
      key += '\0';
      from = 1;
    }
    while (from <= text.size()) {
      const std::size_t end = std::min(text.find('/', from), text.size());
      key.append(text, from, end - from);
      key += '\0';
      from = end + 1;
    }
    return key;
  }

  mutable std::shared_mutex lock_;
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace pexa_upload::engine

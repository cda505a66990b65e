#include "platform/stamped.hpp"

#include <sys/stat.h>
#include <time.h>

#include "platform/file.hpp"
#include "platform/last_error.hpp"

namespace pexa_platform {

namespace {

Stamp stamp_from(const struct stat& st) {
  constexpr std::int64_t kNs = 1'000'000'000;
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
               static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

std::int64_t file_clock_now_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Io<StampedBytes> read_stamped(const std::filesystem::path& path, std::int64_t began_ns) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return pexa_core::err(last_error());
  auto f = File::open(path, File::Mode::Read);
  if (!f) return pexa_core::err(f.error());
  auto bytes = f->read_all();
  if (!bytes) return pexa_core::err(bytes.error());
  StampedBytes out{std::move(*bytes), std::nullopt};
  struct stat after {};
  if (::stat(path.c_str(), &after) != 0) return out;
  const Stamp a = stamp_from(before);
  // The same file before and after, of the size read, last changed long enough ago.
  if (a == stamp_from(after) && a.size == out.bytes.size() && a.changed_ns + kStampSettle.count() < began_ns)
    out.settled = a;
  return out;
}

}  // namespace pexa_platform

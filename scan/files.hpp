#pragma once
// Small file steps the scan and the folder commands share: a file's content digest with a stop
// check, setting a file or folder aside beside itself, and holding the last finished scan aside
// in "last-scan" before a new one replaces it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pexa_scan {

inline constexpr std::string_view kScanStopped = "scan stopped";

namespace sources {
// The SHA-256 of the file's content as 64 lower-case hex digits, read in 64 KiB pieces with
// `go_on` asked before each; kScanStopped when it says stop, the system's words when the file
// does not open or read.
pexa_core::Result<std::string, std::string> content_digest(const std::filesystem::path& path,
                                                           const std::function<bool()>& go_on);
// The same digest and, from the same open, the name the system gives the file read (none where it
// has no name left or the system does not tell); none at all where the file does not open.
struct NamedDigest {
  std::string digest;
  std::optional<std::filesystem::path> name;
};
std::optional<pexa_core::Result<NamedDigest, std::string>> named_content_digest(const std::filesystem::path& path,
                                                                               const std::function<bool()>& go_on);
}  // namespace sources

// The set-aside name of `path`: its final name + ".set-aside-" + n, in the same folder.
std::filesystem::path set_aside_name(const std::filesystem::path& path, std::uint64_t n);
// Renames the file or folder to its set-aside name, replacing a file of that name. A missing
// `path`, or one with no final name, is no failure.
pexa_core::Status<std::string> set_aside_file(const std::filesystem::path& path, std::uint64_t n);

namespace last_scan {
inline constexpr std::string_view kFolder = "last-scan";
// A copy a finished scan gave up, while its images are removed.
inline constexpr std::string_view kGivenUp = "dropped-scan";
// Copies a finished scan's "photos.jsonl" and "sources.json" (where present), then its
// "scan.json", into "last-scan", replacing any earlier copy; answers the scan's finish instant.
pexa_core::Result<std::int64_t, std::string> hold_aside(const std::filesystem::path& scan_dir);
// The bytes into a ".writing" sibling, flushed, then renamed over `target`.
pexa_core::Status<std::string> write_through_temporary(const std::filesystem::path& target, std::string_view bytes);
// Copies a file through a temporary; a missing source copies nothing.
pexa_core::Status<std::string> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a copy: its "scan.json" first, then the folder.
pexa_core::Status<std::string> discard(const std::filesystem::path& held);
}  // namespace last_scan

}  // namespace pexa_scan

#pragma once
// What the job caches' files share: bounded reads, the closed-job sign, quiet removal, and the
// publication of a new file through the first free of 64 temporary names beside it (created new,
// flushed, checked, renamed over the old file, folder flushed).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace pexa_store {

inline constexpr std::uint32_t kTemporaryNames = 64;

// A bounded read's failures: no file; the system refused the open or the read (its text); more
// bytes than the limit.
struct BoundedReadFault {
  struct Missing { friend bool operator==(const Missing&, const Missing&) = default; };
  struct Unreadable {
    std::string text;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  struct TooLarge { friend bool operator==(const TooLarge&, const TooLarge&) = default; };
  std::variant<Missing, Unreadable, TooLarge> arm;
};

// The file's bytes when it holds at most `limit` of them; never takes in more than limit + 1.
pexa_core::Result<std::string, BoundedReadFault> read_bounded(const std::filesystem::path& path, std::uint64_t limit);

// The path with `suffix` appended to its file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Whether path + ".closing" stands. Only "no such file" answers no: a record whose presence
// cannot be ruled out counts as standing.
bool closing_marker_exists(const std::filesystem::path& roster_path);

// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

struct PublishFault {
  // A file-system failure (the system's text, or the temporaries sentence).
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The written temporary failed the check (its sentence).
  struct WouldNotReopen {
    std::string text;
    friend bool operator==(const WouldNotReopen&, const WouldNotReopen&) = default;
  };
  std::variant<Io, WouldNotReopen> arm;
};

// Publishes `bytes` as `target`: writes them through the first temporary name (target + ".writing",
// then ".writing.1" to ".writing.63") that can be created new, passing over taken names and
// leaving them alone; flushes it; runs `check` on the temporary (a sentence refuses); renames it
// over the target and flushes the folder. On any failure the temporary is removed and the target
// is untouched. `noun` names the file in "all 64 temporary names beside the {noun} are taken".
pexa_core::Result<pexa_core::Unit, PublishFault> publish_through_temporaries(
    const std::filesystem::path& target, std::string_view bytes, std::string_view noun,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& check);

}  // namespace pexa_store

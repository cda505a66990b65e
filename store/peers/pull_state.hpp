#pragma once
// The pull cursor of a job's peer store: "pull.state" in the "peers" folder, one compact JSON line
// that says where the last pull pass stopped reading the job's relay mailbox. It is bookkeeping:
// a missing or unreadable cursor costs a re-read of the mailbox from its start, never a record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/peers/peer_sidecar.hpp"

namespace pexa_store {

inline constexpr std::string_view kPullStateMagic = "pexa.pull";
inline constexpr std::uint32_t kPullStateVersion = 1;

struct PullState {
  // The mailbox epoch `after` counts in; none while the pull has none.
  std::optional<std::string> epoch;
  // The mailbox position after which the next page is asked for; 0 reads from the start.
  std::uint64_t after = 0;
  // Epochs the pull has left behind, in file order.
  std::vector<std::string> retired;
  friend bool operator==(const PullState&, const PullState&) = default;
};

struct PullStateRead {
  enum class Outcome { Stored, Missing, Unreadable };
  Outcome outcome = Outcome::Missing;
  // The cursor, when stored.
  PullState state;
};

// The cursor's path in a job's journal directory.
std::filesystem::path pull_state_path(const std::filesystem::path& journal_dir);

// The cursor's line: "magic", "version", "epoch" (null when none), "after", "retired", then a line feed.
pexa_core::Result<std::string, std::string> serialize_pull_state(const PullState& state);

// Reads a cursor's text: the object form, or the five values as an array in key order; nothing
// for anything else (unknown, repeated or missing keys, wrong types or ranges, trailing text, a
// wrong magic or version).
std::optional<PullState> parse_pull_state(std::string_view text);

// Stored; missing when there is no cursor or no "peers" folder; unreadable for everything else.
PullStateRead read_pull_state(const std::filesystem::path& journal_dir);

// Replaces the cursor (creating the "peers" folder when needed), flushed before the rename.
StoreStatus write_pull_state(const std::filesystem::path& journal_dir, const PullState& state);

}  // namespace pexa_store

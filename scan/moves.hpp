#pragma once
// Moves, confirmations and their undo: each press is read against what the matcher files each
// photo under now and kept as decision lines in the job's "decisions.jsonl", one write per press
// (a failed write leaves none of its lines). Blocking; the caller holds the move lock, so that
// presses are read and written one after another and a press's instant is later than every line
// before it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scan/matching_pass.hpp"
#include "scan/readiness.hpp"

namespace pexa_scan::moves {

using pexa_core::event::SubjectRef;

// A group target, by the key the page was handed for it.
struct GroupKey {
  std::string key;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

struct Move {
  std::vector<std::string> photos;  // in the order given
  // Nobody (Remove Name), a person, or a group.
  using Target = std::variant<std::monostate, SubjectRef, GroupKey>;
  Target to;
  // A confirmation: the one photo must be drawn under this person alone; its line is marked.
  bool confirmed = false;
};

struct MoveRefusal {
  enum class Why : std::uint8_t {
    NoLogin,
    NoFolder,
    NoSuchPhoto,
    NobodyThere,
    GroupGone,
    CouldNotBeRead,
    CouldNotBeKept,
    AScanIsRunning,
    NoKey,
    CodesNotRead,
    Changed,
  };
  Why why = Why::CouldNotBeRead;
  std::string text;     // NoSuchPhoto: the photo; CouldNotBeKept: what the system said
  CodeReadiness codes;  // CodesNotRead
  friend bool operator==(const MoveRefusal&, const MoveRefusal&) = default;
};

struct Moved {
  struct Done {
    std::uint32_t count = 0;
    std::int64_t at_ms = 0;
    friend bool operator==(const Done&, const Done&) = default;
  };
  std::variant<Done, MoveRefusal> arm;
  friend bool operator==(const Moved&, const Moved&) = default;
};

// What the asynchronous side gathered for the step.
struct MoveInput {
  std::filesystem::path scan_dir;
  std::int64_t job = 0;
  DeviceJournals journals;
  RosterState roster;
  Lookups lookups;
  // The groups of the names open for the job, by key, each with the person it is read on; none
  // where no names of the job are open.
  std::optional<std::map<std::string, assign::GroupAnchor>> groups;
  std::int64_t now_ms = 0;
};

Moved move_photos_blocking(const Move& move, const MoveInput& in);

// One press as its undo names it.
struct Press {
  std::string photo;
  std::int64_t at_ms = 0;
};

enum class UndoRefusal : std::uint8_t {
  NoLogin,
  NoFolder,
  CouldNotBeRead,
  Superseded,
  TookTheNameOff,
  CouldNotBeKept,
  AScanIsRunning,
};

struct Undone {
  struct Done {
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Refused {
    UndoRefusal why = UndoRefusal::Superseded;
    std::string text;  // CouldNotBeKept
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  std::variant<Done, Refused> arm;
  friend bool operator==(const Undone&, const Undone&) = default;
};

// Takes the press back with a withdrawal line, where it is the decision that stands for the photo,
// decided something, and was not made over another decision that stood.
Undone undo_move_blocking(const std::filesystem::path& scan_dir, const Press& press, std::int64_t now_ms);

pexa_core::json::Ordered to_json(const Moved& m);
pexa_core::json::Ordered to_json(const Undone& u);
std::string_view wire_name(MoveRefusal::Why w);
std::string_view wire_name(UndoRefusal w);

}  // namespace pexa_scan::moves

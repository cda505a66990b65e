#pragma once
// "decisions.jsonl": the operator's overrides of the matching, one `Decision` a line, keys in
// this order (from_group, confirmed and withdrawn only when they hold something):
//   {"photo":…,"to":<person>|<group>|null,"from":[<person>,…],"from_group":<group>,"at_ms":…,
//    "confirmed":true | "withdrawn":true}
//   person: {"type":"issued","subject_id":…} | {"type":"provisional","device":…,"seq":…}
//   group:  {"type":"group","anchor":…,"field":…}
// Every line is kept and read back in file order; the decision that stands for a photo is its last
// line unless that line decides nothing (`standing_decisions`).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/event.hpp"
#include "core/json.hpp"
#include "platform/io.hpp"
#include "store/scan/journal.hpp"

namespace pexa_store::scan {

using pexa_core::event::DimensionField;
using pexa_core::event::SubjectRef;

inline constexpr std::string_view kNoSuchMovedTo = "data did not match any variant of untagged enum WireMovedTo";
inline constexpr std::string_view kBothMarks = "a decision line is both a confirmation and a withdrawal";

// A group: every subject holding the same value of `field` as the person `anchor`.
struct GroupAnchor {
  std::int64_t anchor = 0;
  DimensionField field;
  friend bool operator==(const GroupAnchor&, const GroupAnchor&) = default;
};

struct Decision {
  // Nobody (the photo's names removed), a person, or a group.
  using To = std::variant<std::monostate, SubjectRef, GroupAnchor>;
  enum class Mark : std::uint8_t { None, Confirmed, Withdrawn };

  std::string photo;
  To to;
  std::vector<SubjectRef> from;
  std::optional<GroupAnchor> from_group;
  std::int64_t at_ms = 0;
  Mark mark = Mark::None;

  // False for a line that is no confirmation and names its own target as where the photo came
  // from (a person P from exactly [P] with no group; a group G from [] and G): a withdrawal, or a
  // move of a photo to where it already was.
  bool decides() const;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// The line, line feed included.
std::string decision_line(const Decision& d);
pexa_core::json::Read<Decision> decision_from(const pexa_core::json::Value& v);

// Appends one press's lines (one per photo, sharing the press's instant) in one write; nothing is
// written for none.
pexa_platform::IoStatus append_decisions(const std::filesystem::path& scan_dir, const std::vector<Decision>& lines);
pexa_platform::IoStatus append_decision(const std::filesystem::path& scan_dir, const Decision& line);

// Every line in file order.
JournalRead<Decision> read_decisions(const std::filesystem::path& scan_dir);

// Per photo, the decision that stands: its last line, unless that line decides nothing.
std::map<std::string, Decision> standing_decisions(const std::vector<Decision>& lines);

}  // namespace pexa_store::scan

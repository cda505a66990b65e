#pragma once
// One person's timeline as the inspector pane reads it: each core entry, in the core
// timeline's order, with its kind as a value, the people a camera moved on to resolved against
// the roster held for the job, and who appended it resolved as far as this machine can.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/roster/listing.hpp"
#include "core/timeline.hpp"
#include "scan/names/dto.hpp"

namespace pexa_scan::names::dto {

// Somebody the camera moved to, as a screen can reach them.
struct SubjectPointerDto {
  std::string key;   // the row's listing key
  std::string name;  // the row's drawn name in the order asked for
  friend bool operator==(const SubjectPointerDto&, const SubjectPointerDto&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SubjectPointerDto& p);
};

// Whoever a record says appended it.
struct ActorDto {
  std::string id;                   // the identity the appending device claimed
  std::optional<std::string> name;  // resolved where this machine can
  friend bool operator==(const ActorDto&, const ActorDto&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const ActorDto& a);
};

struct SubjectEntryKindDto {
  struct SatDown {
    bool shared = false;
    bool added = false;
    friend bool operator==(const SatDown&, const SatDown&) = default;
  };
  struct Corrected {
    friend bool operator==(const Corrected&, const Corrected&) = default;
  };
  struct Retracted {
    friend bool operator==(const Retracted&, const Retracted&) = default;
  };
  struct Flag {
    FlagKindDto flag = FlagKindDto::Absent;
    bool raised = false;
    friend bool operator==(const Flag&, const Flag&) = default;
  };
  struct Coverage {
    bool settled = false;
    friend bool operator==(const Coverage&, const Coverage&) = default;
  };
  struct Bound {
    friend bool operator==(const Bound&, const Bound&) = default;
  };
  struct MovedOn {
    std::vector<SubjectPointerDto> to;
    friend bool operator==(const MovedOn&, const MovedOn&) = default;
  };
  std::variant<SatDown, Corrected, Retracted, Flag, Coverage, Bound, MovedOn> arm;
  friend bool operator==(const SubjectEntryKindDto&, const SubjectEntryKindDto&) = default;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SubjectEntryKindDto& k);
};

struct SubjectEntryDto {
  std::int64_t at_ms = 0;
  SubjectEntryKindDto kind;
  bool mine = false;
  std::optional<ActorDto> actor;
  bool undone = false;
  friend bool operator==(const SubjectEntryDto&, const SubjectEntryDto&) = default;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const SubjectEntryDto& e);
};

// This machine's operator: the actor id its records carry and the name to draw.
struct OperatorIdentity {
  std::string actor_id;
  std::string display_name;
};

// One member of the studio's member directory snapshot.
struct DirectoryMember {
  std::string actor_id;
  std::string name;
  bool removed = false;
};

// What converting a timeline needs besides the entries.
struct TimelineContext {
  std::span<const pexa_core::roster::listing::Listed> rows;  // the roster held for the job, in order
  SubjectOrderDto order = SubjectOrderDto::GivenName;
  std::optional<OperatorIdentity> me;
  // The snapshot's members for the job's platform and studio, and until when it is valid;
  // nothing when no snapshot is held or it does not cover the job's studio.
  const std::vector<DirectoryMember>* members = nullptr;
  std::int64_t valid_until_ms = 0;
  std::int64_t now_ms = 0;  // the system's wall clock when the command started
};

// One entry per core entry, in the same order.
std::vector<SubjectEntryDto> to_dto(std::span<const pexa_core::event::SubjectEntry> entries, const TimelineContext& context);

}  // namespace pexa_scan::names::dto

#pragma once
// The records inside a walk-up annex body: walk-up rows, their platform states and refusal runs,
// and the edits of people's names and group values, with the readers that take them out of the
// body's JSON. Every record may be an object (every key present, null for an absent value,
// unknown keys skipped, no key twice) or an array of its values in declared order. Nothing here
// writes these records: the phone writes them, this system only reads them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/walk_up.hpp"

namespace pexa_store {

using pexa_core::RefusalClass;
using pexa_core::WireProviderState;
using pexa_core::WireRefusalRun;
using pexa_core::WireWalkUp;

// The two kinds of person an edit can change.
struct EditedSubject {
  std::int64_t subject_id = 0;
  friend bool operator==(const EditedSubject&, const EditedSubject&) = default;
};
struct EditedWalkUp {
  std::string key;
  friend bool operator==(const EditedWalkUp&, const EditedWalkUp&) = default;
};

// The person an edit changes, tagged by "kind": an issued subject or a walk-up row's key.
struct WireEditTarget {
  using Subject = EditedSubject;
  using WalkUp = EditedWalkUp;
  std::variant<Subject, WalkUp> arm;
  friend bool operator==(const WireEditTarget&, const WireEditTarget&) = default;
};

// One changed group value; no value (null) still counts as a change.
struct WireGroupChange {
  std::string field;
  std::optional<std::string> value;
  friend bool operator==(const WireGroupChange&, const WireGroupChange&) = default;
};

// One change of a person's names and group values; a null name leaves that name unchanged.
struct WireAmendment {
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
  std::vector<WireGroupChange> groups;
  friend bool operator==(const WireAmendment&, const WireAmendment&) = default;
};

// Where a waiting amendment stands, tagged by "state".
struct WireEditState {
  struct Pending {
    std::optional<std::int64_t> attempted_at_ms;
    std::optional<WireRefusalRun> refused;
    std::optional<std::int64_t> refused_token_expires_at_ms;
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Refused {
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  std::variant<Pending, Refused> arm;
  friend bool operator==(const WireEditState&, const WireEditState&) = default;
};

// An amendment the platform has answered, saved at place `saved` of the annex's count of saves.
struct WireAnswered {
  WireAmendment amendment;
  std::uint64_t saved = 0;
  std::int64_t at_ms = 0;
  friend bool operator==(const WireAnswered&, const WireAnswered&) = default;
};

// The amendment still waiting for the platform.
struct WirePending {
  WireAmendment amendment;
  std::uint64_t saved = 0;
  std::int64_t made_at_ms = 0;
  WireEditState state;
  friend bool operator==(const WirePending&, const WirePending&) = default;
};

// One person's edit as stored.
struct WireEdit {
  WireEditTarget target;
  std::vector<WireAnswered> answered;
  std::optional<WirePending> pending;
  friend bool operator==(const WireEdit&, const WireEdit&) = default;
};

// ---- The opened form of an edit ----

// An amendment as the opened annex holds it: names trimmed of Unicode White_Space (a name that
// trims to nothing stays, empty); group changes by field in byte order, the later entry of a
// field winning, each value trimmed and a value that trims to nothing becoming none.
struct Amendment {
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
  std::map<std::string, std::optional<std::string>> groups;

  // No name and no group change.
  bool empty() const { return !given_name && !family_name && groups.empty(); }
  friend bool operator==(const Amendment&, const Amendment&) = default;
};

struct AnsweredAmendment {
  Amendment amendment;
  std::uint64_t saved = 0;
  std::int64_t at_ms = 0;
  friend bool operator==(const AnsweredAmendment&, const AnsweredAmendment&) = default;
};

struct PendingAmendment {
  Amendment amendment;
  std::uint64_t saved = 0;
  std::int64_t made_at_ms = 0;
  WireEditState state;
  friend bool operator==(const PendingAmendment&, const PendingAmendment&) = default;
};

struct Edit {
  WireEditTarget target;
  std::vector<AnsweredAmendment> answered;
  std::optional<PendingAmendment> pending;
  friend bool operator==(const Edit&, const Edit&) = default;
};

Amendment opened_amendment(const WireAmendment& wire);
Edit opened_edit(const WireEdit& wire);

// Both targets name the same person: the same arm and the same subject id or byte-equal key.
bool same_person(const WireEditTarget& a, const WireEditTarget& b);

// ---- Readers ----

pexa_core::json::Read<RefusalClass> read_refusal_class(const pexa_core::json::Value& v);
pexa_core::json::Read<WireRefusalRun> read_refusal_run(const pexa_core::json::Value& v);
pexa_core::json::Read<WireProviderState> read_provider_state(const pexa_core::json::Value& v);

// A row's provisional reference: null gives none.
pexa_core::json::Read<std::optional<pexa_core::event::ProvisionalRef>> read_provisional(
    const pexa_core::json::Value& v);
pexa_core::json::Read<std::vector<pexa_core::domain::Group>> read_groups(const pexa_core::json::Value& v);
pexa_core::json::Read<WireWalkUp> read_walk_up(const pexa_core::json::Value& v);
pexa_core::json::Read<std::vector<WireWalkUp>> read_walk_ups(const pexa_core::json::Value& v);

pexa_core::json::Read<WireEdit> read_edit(const pexa_core::json::Value& v);
pexa_core::json::Read<std::vector<WireEdit>> read_edits(const pexa_core::json::Value& v);

}  // namespace pexa_store

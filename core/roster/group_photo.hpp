#pragma once
// Which group a group photo stands for, read against the names held now, and every group a
// photo may be filed under.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/roster.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/sections.hpp"

namespace pexa_core::roster::group_photo {

using sections::SectionEntry;
using sections::SectionPair;
using sections::SectionScope;

// What a group tap names: the dimension's identifier and a person of the group.
struct GroupRef {
  std::string field;
  std::int64_t anchor = 0;
  friend bool operator==(const GroupRef&, const GroupRef&) = default;
};

// Why a group reference names no group on the names held now.
enum class Unresolved {
  // The anchor is not on the names held now.
  AnchorAbsent,
  // No section pair has the reference's field.
  FieldNotOffered,
  // The anchor holds no value on the dimension.
  NoValue,
};

// "anchor-absent", "field-not-offered", "no-value".
std::string_view unresolved_tag(Unresolved u);

// A group a photo may be filed under, and the subject id that names it in a group reference.
struct GroupDestination {
  SectionEntry entry;
  std::int64_t anchor = 0;
  friend bool operator==(const GroupDestination&, const GroupDestination&) = default;
};

// The section context; borrows everything it is built from.
struct GroupRoster {
  std::span<const listing::Listed> rows;
  std::span<const GroupDimension> dimensions;
  std::span<const SectionPair> pairs;
  // Copied into every entry; its meaning belongs to the caller.
  std::int64_t number = 0;
  // The field that keeps equal section values apart (for example "Institution").
  std::optional<std::string> scope_field;

  // The entry of the reference's group, or why there is none.
  Result<SectionEntry, Unresolved> resolve(const GroupRef& ref) const;

  // Every group on the names held now, each once with its lowest subject id as anchor; by pair,
  // then number, scope, field and value.
  std::vector<GroupDestination> destinations() const;
};

// The reference's group where it resolves, else none.
std::optional<SectionEntry> group_lookup(const GroupRoster& context, const GroupRef& ref);

}  // namespace pexa_core::roster::group_photo

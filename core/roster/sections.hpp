#pragma once
// Cutting the names list into sections by one dimension, and one person's section entry.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/listing.hpp"

namespace pexa_core::roster {
namespace group_photo {
struct GroupRoster;
}

namespace sections {

// The scope dimension that keeps equal values of the others apart.
inline constexpr std::string_view kScopeDimension = "Institution";

// The scope a section's value is held within. Ordered Job, Named (by value), Unassigned.
struct SectionScope {
  enum class Kind { Job, Named, Unassigned };
  Kind kind = Kind::Job;
  // Named only: the row's value for the scope field.
  std::string value;

  static SectionScope job() { return {Kind::Job, {}}; }
  static SectionScope named(std::string value) { return {Kind::Named, std::move(value)}; }
  static SectionScope unassigned() { return {Kind::Unassigned, {}}; }
  friend bool operator==(const SectionScope&, const SectionScope&) = default;
  friend std::strong_ordering operator<=>(const SectionScope&, const SectionScope&) = default;
};

struct Section {
  // The rows' value for the section field; none for the one section of rows without it.
  std::optional<std::string> value;
  SectionScope scope;
  // Positions in the rows given, ascending.
  std::vector<std::size_t> rows;
  friend bool operator==(const Section&, const Section&) = default;
};

// Every row in exactly one section: sections by value (bytewise), then scope; last, when any row
// has no value for the section field, one section without a value. Values are used unchanged:
// an empty value is a value.
std::vector<Section> cut_sections(std::span<const listing::Listed> rows, std::string_view section_field,
                                  std::optional<std::string_view> scope_field);

// One dimension as the section code names it: the system's identifier for it and the roster
// field it reads (for example "group" and "Group").
struct SectionPair {
  std::string field;
  std::string dimension;
  friend bool operator==(const SectionPair&, const SectionPair&) = default;
};

// One person's section under a pair.
struct SectionEntry {
  // The pair's identifier.
  std::string field;
  // The row's value for the pair's dimension, unchanged.
  std::string value;
  SectionScope scope;
  // The context's number, copied.
  std::int64_t number = 0;
  friend bool operator==(const SectionEntry&, const SectionEntry&) = default;
  friend std::strong_ordering operator<=>(const SectionEntry&, const SectionEntry&) = default;
};

// Where a row stands under a pair, as views into the row: its value for the pair's dimension and
// its scope's kind and value. What `section_entry` below makes an entry of, without copying either.
struct EntryPlace {
  std::string_view value;
  SectionScope::Kind kind = SectionScope::Kind::Job;
  std::string_view scope_value;
  friend bool operator==(const EntryPlace&, const EntryPlace&) = default;
  friend std::strong_ordering operator<=>(const EntryPlace&, const EntryPlace&) = default;
};

// None when the row has no value, or a blank one, for the pair's dimension.
std::optional<EntryPlace> entry_place(const group_photo::GroupRoster& context, const listing::Listed& row,
                                      const SectionPair& pair);

// None when the row has no value, or a blank one, for the pair's dimension.
std::optional<SectionEntry> section_entry(const group_photo::GroupRoster& context, const listing::Listed& row,
                                          const SectionPair& pair);

}  // namespace sections
}  // namespace pexa_core::roster

#pragma once
// The roster model: the people of a job as pulled from the photo platform, the levels the job
// is subdivided by, what was found wrong on the way, and a short fingerprint of who is in it.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain.hpp"
#include "core/platform_rules.hpp"
#include "core/result.hpp"

namespace pexa_core::roster {

// One person of a job's roster.
struct Subject {
  std::int64_t id = 0;
  std::string given_name;
  std::string family_name;
  // In the order the platform gave them; fields that are no dimension stay too.
  std::vector<domain::Group> groups;
  friend bool operator==(const Subject&, const Subject&) = default;
};

// What the platform client's subjects reader hands the builder.
using RosterSubject = Subject;

// One level the roster is subdivided by.
struct GroupDimension {
  // Position of the table column the level came from; none for a roster pulled from the platform.
  std::optional<std::uint64_t> column;
  std::string field;
  // One written form each, ascending bytewise.
  std::vector<std::string> values;

  // A level with one value or none selects the whole roster: it is never offered for narrowing.
  bool is_groupable() const { return values.size() > 1; }
  friend bool operator==(const GroupDimension&, const GroupDimension&) = default;
};

// Things found while building a roster that do not stop the build. The arms that name a line
// or a cell describe rows of a tabular roster; the platform's roster never produces them, but a
// stored roster carries them through.
namespace issue {
struct ShortRow {
  std::uint64_t line = 0;
  std::uint64_t found = 0;
  std::uint64_t expected = 0;
  friend bool operator==(const ShortRow&, const ShortRow&) = default;
};
struct ExtraCells {
  std::uint64_t line = 0;
  std::uint64_t found = 0;
  std::uint64_t expected = 0;
  friend bool operator==(const ExtraCells&, const ExtraCells&) = default;
};
struct UnusableSubjectId {
  std::optional<std::uint64_t> line;
  friend bool operator==(const UnusableSubjectId&, const UnusableSubjectId&) = default;
};
// A later subject carried an id already taken; it was left out.
struct RepeatedSubjectId {
  std::optional<std::uint64_t> line;
  std::int64_t id = 0;
  friend bool operator==(const RepeatedSubjectId&, const RepeatedSubjectId&) = default;
};
// Both names are empty; the subject stays.
struct SubjectWithoutName {
  std::optional<std::uint64_t> line;
  std::int64_t id = 0;
  friend bool operator==(const SubjectWithoutName&, const SubjectWithoutName&) = default;
};
// No kept subject has a value for the dimension; the dimension stays, empty.
struct DimensionWithoutValues {
  std::string field;
  friend bool operator==(const DimensionWithoutValues&, const DimensionWithoutValues&) = default;
};
struct CellHoldsLineBreak {
  std::uint64_t line = 0;
  friend bool operator==(const CellHoldsLineBreak&, const CellHoldsLineBreak&) = default;
};
}  // namespace issue

using RosterIssue = std::variant<issue::ShortRow, issue::ExtraCells, issue::UnusableSubjectId,
                                 issue::RepeatedSubjectId, issue::SubjectWithoutName,
                                 issue::DimensionWithoutValues, issue::CellHoldsLineBreak>;

// The stored tag of an issue's arm: "short_row", "extra_cells", "unusable_subject_id",
// "repeated_subject_id", "subject_without_name", "dimension_without_values",
// "cell_holds_line_break".
std::string_view issue_tag(const RosterIssue& issue);

// Why no roster was built.
struct RosterError {
  enum class Kind {
    // A dimension label is empty (label then empty) or repeats an earlier one.
    BadDimensionLabel,
    // The pull returned nobody.
    NoSubjects,
  };
  Kind kind = Kind::NoSubjects;
  std::string label;

  static RosterError bad_dimension_label(std::string label) {
    return {Kind::BadDimensionLabel, std::move(label)};
  }
  static RosterError no_subjects() { return {Kind::NoSubjects, {}}; }
  friend bool operator==(const RosterError&, const RosterError&) = default;
};

// How many people a roster holds and a checksum of who they are.
struct RosterDigest {
  std::uint32_t subjects = 0;
  std::uint32_t checksum = 0;
  friend bool operator==(const RosterDigest&, const RosterDigest&) = default;
};

struct Roster {
  // Pull order, repeated ids left out.
  std::vector<Subject> subjects;
  // One per label, broadest first.
  std::vector<GroupDimension> dimensions;
  // In the order found.
  std::vector<RosterIssue> issues;
  ProviderCapabilities capabilities;

  // Builds the roster from the pulled subjects, the platform's dimension labels (broadest
  // first) and its capability record: group values are white-space-normalised and each value
  // takes its most-used written form, on the subjects and in the dimensions.
  static Result<Roster, RosterError> from_pull(std::vector<Subject> pulled,
                                               const std::vector<std::string>& labels,
                                               const ProviderCapabilities& capabilities);

  // The count of distinct subject ids (saturating) and the CRC-32 of "{id}\n" for each of them
  // in ascending order. Names, groups and order do not enter it.
  RosterDigest digest() const;

  friend bool operator==(const Roster&, const Roster&) = default;
};

// The roster builder as the platform client calls it; the same as `Roster::from_pull`.
Result<Roster, RosterError> sections_from_fields(std::vector<RosterSubject> pulled,
                                                 const std::vector<std::string>& labels,
                                                 const ProviderCapabilities& capabilities);

// The words of the text (split at runs of Unicode White_Space) joined by one space; empty
// when the text is blank.
std::string join_words(std::string_view text);

// The identity of a group value within its field: the full default lower-casing (final sigma
// included) of its `join_words` form.
std::string value_key(std::string_view value);

// A row's value for a field: the value of the first group with exactly that field (bytewise),
// or null when none has it. Later groups with the same field are never consulted.
const std::string* value_for(const std::vector<domain::Group>& groups, std::string_view field);

// Which half of a name leads when it is drawn.
enum class SubjectOrder { GivenName, FamilyName };

// Appends the search words of a text: each white-space-separated word lower-cased, followed,
// when the word splits into two or more alphanumeric pieces, by each piece lower-cased.
void fold_name(std::string_view text, std::vector<std::string>& words);

// The text lower-cased character by character, with no context rule (a capital sigma always
// becomes U+03C3; U+0130 becomes "i" and U+0307).
std::string fold_name_chars(std::string_view text);

// Both halves trimmed of white space and joined by the separator; one half alone when the
// other is blank; empty when both are.
std::string display_name(std::string_view first, std::string_view second, std::string_view separator);

// A row's drawn name as the names screen shows it: given name, a space, family name when the
// given name leads; family name, a comma and a space, given name when the family name leads.
std::string display_name(std::string_view given_name, std::string_view family_name, SubjectOrder order);

}  // namespace pexa_core::roster

#pragma once
// The names screen's narrowing down the roster's levels: the menu of branches, the narrowing
// actually applied, and the labels drawn from values.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/domain.hpp"
#include "core/roster/listing.hpp"

namespace pexa_core::roster {

// One branch of the narrowing menu.
struct FilterOption {
  // The pairs selecting the branch, broadest first; never empty.
  std::vector<domain::Group> path;
  // Indices of the branches one level below, in menu order.
  std::vector<std::size_t> deeper;
  // How many rows the branch selects (every pair of the path found as the row's value).
  std::size_t rows = 0;
  friend bool operator==(const FilterOption&, const FilterOption&) = default;
};

struct FilterMenu {
  // Every branch in pre-order; siblings ascending bytewise by their last value.
  std::vector<FilterOption> options;
  // Indices of the top-level branches.
  std::vector<std::size_t> roots;
  friend bool operator==(const FilterMenu&, const FilterMenu&) = default;
};

// The menu over the rows and levels (the groupable dimensions' fields, broadest first). A
// branch exists only where somebody is in it.
FilterMenu filter_menu(std::span<const listing::Listed> rows, std::span<const std::string> levels);

namespace narrowing {

// The longest leading part of the asked narrowing whose every pair names its level and still
// selects somebody within the pairs before it.
std::vector<domain::Group> apply_narrowing(std::span<const listing::Listed> rows, std::span<const std::string> levels,
                                           std::span<const domain::Group> asked);

// The row's values on the levels, broadest first, joined by " · "; levels without a value are
// skipped.
std::string group_values(const std::vector<domain::Group>& groups, std::span<const std::string> levels);

// The narrowing's values in order, joined by " · ".
std::string narrowing_heading(std::span<const domain::Group> narrowing);

}  // namespace narrowing
}  // namespace pexa_core::roster

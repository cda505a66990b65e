#include "core/roster/narrowing.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace pexa_core::roster {
namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";

std::vector<std::size_t> visit(const std::vector<const listing::Listed*>& rows, std::span<const std::string> levels,
                               std::vector<domain::Group>& path, std::vector<FilterOption>& options) {
  std::vector<std::size_t> made;
  if (levels.empty()) return made;
  const std::string& level = levels.front();
  std::map<std::string_view, std::vector<const listing::Listed*>> by_value;
  for (const listing::Listed* row : rows) {
    if (const std::string* v = value_for(row->groups(), level)) by_value[*v].push_back(row);
  }
  for (const auto& [value, selected] : by_value) {
    path.push_back(domain::Group{level, std::string(value)});
    const std::size_t index = options.size();
    options.push_back(FilterOption{path, {}, selected.size()});
    made.push_back(index);
    std::vector<std::size_t> deeper = visit(selected, levels.subspan(1), path, options);
    options[index].deeper = std::move(deeper);
    path.pop_back();
  }
  return made;
}

}  // namespace

FilterMenu filter_menu(std::span<const listing::Listed> rows, std::span<const std::string> levels) {
  std::vector<const listing::Listed*> all;
  all.reserve(rows.size());
  for (const listing::Listed& row : rows) all.push_back(&row);
  FilterMenu menu;
  std::vector<domain::Group> path;
  menu.roots = visit(all, levels, path, menu.options);
  return menu;
}

namespace narrowing {

std::vector<domain::Group> apply_narrowing(std::span<const listing::Listed> rows, std::span<const std::string> levels,
                                           std::span<const domain::Group> asked) {
  std::vector<const listing::Listed*> selected;
  selected.reserve(rows.size());
  for (const listing::Listed& row : rows) selected.push_back(&row);
  std::vector<domain::Group> applied;
  const std::size_t k = std::min(levels.size(), asked.size());
  for (std::size_t i = 0; i < k; ++i) {
    if (asked[i].field != levels[i]) break;
    std::vector<const listing::Listed*> kept;
    for (const listing::Listed* row : selected) {
      const std::string* v = value_for(row->groups(), asked[i].field);
      if (v != nullptr && *v == asked[i].value) kept.push_back(row);
    }
    if (kept.empty()) break;
    applied.push_back(asked[i]);
    selected = std::move(kept);
  }
  return applied;
}

std::string group_values(const std::vector<domain::Group>& groups, std::span<const std::string> levels) {
  std::string out;
  bool first = true;
  for (const std::string& level : levels) {
    const std::string* v = value_for(groups, level);
    if (v == nullptr) continue;
    // An empty value is a value: its dot stays, so "" then "Smith" reads " · Smith".
    if (!first) out += kDot;
    first = false;
    out += *v;
  }
  return out;
}

std::string narrowing_heading(std::span<const domain::Group> narrowing) {
  std::string out;
  for (std::size_t i = 0; i < narrowing.size(); ++i) {
    if (i > 0) out += kDot;
    out += narrowing[i].value;
  }
  return out;
}

}  // namespace narrowing
}  // namespace pexa_core::roster

#include "core/roster/sections.hpp"

#include <map>
#include <tuple>

#include "core/roster/group_photo.hpp"
#include "core/text.hpp"

namespace pexa_core::roster::sections {

std::vector<Section> cut_sections(std::span<const listing::Listed> rows, std::string_view section_field,
                                  std::optional<std::string_view> scope_field) {
  // Value, scope kind, scope value: views into the rows, ordered bytewise.
  using Key = std::tuple<std::string_view, SectionScope::Kind, std::string_view>;
  std::map<Key, std::vector<std::size_t>> cut;
  std::vector<std::size_t> without;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<domain::Group>& groups = rows[i].groups();
    const std::string* value = value_for(groups, section_field);
    if (value == nullptr) {
      without.push_back(i);
      continue;
    }
    Key key{*value, SectionScope::Kind::Job, {}};
    if (scope_field) {
      if (const std::string* scope = value_for(groups, *scope_field)) {
        std::get<1>(key) = SectionScope::Kind::Named;
        std::get<2>(key) = *scope;
      } else {
        std::get<1>(key) = SectionScope::Kind::Unassigned;
      }
    }
    cut[key].push_back(i);
  }

  std::vector<Section> out;
  out.reserve(cut.size() + 1);
  for (auto& [key, positions] : cut) {
    const auto& [value, kind, scope_value] = key;
    out.push_back(Section{std::string(value), SectionScope{kind, std::string(scope_value)}, std::move(positions)});
  }
  if (!without.empty()) out.push_back(Section{std::nullopt, SectionScope::job(), std::move(without)});
  return out;
}

std::optional<EntryPlace> entry_place(const group_photo::GroupRoster& context, const listing::Listed& row,
                                      const SectionPair& pair) {
  const std::vector<domain::Group>& groups = row.groups();
  const std::string* value = value_for(groups, pair.dimension);
  if (value == nullptr || text::is_blank(*value)) return std::nullopt;

  EntryPlace place{*value, SectionScope::Kind::Job, {}};
  if (context.scope_field && *context.scope_field != pair.dimension) {
    bool keeps_apart = false;
    for (const GroupDimension& d : context.dimensions) {
      if (d.field == *context.scope_field && d.is_groupable()) keeps_apart = true;
    }
    if (keeps_apart) {
      if (const std::string* held = value_for(groups, *context.scope_field)) {
        place.kind = SectionScope::Kind::Named;
        place.scope_value = *held;
      } else {
        place.kind = SectionScope::Kind::Unassigned;
      }
    }
  }
  return place;
}

std::optional<SectionEntry> section_entry(const group_photo::GroupRoster& context, const listing::Listed& row,
                                          const SectionPair& pair) {
  const std::optional<EntryPlace> place = entry_place(context, row, pair);
  if (!place) return std::nullopt;
  return SectionEntry{pair.field, std::string(place->value), SectionScope{place->kind, std::string(place->scope_value)},
                      context.number};
}

}  // namespace pexa_core::roster::sections

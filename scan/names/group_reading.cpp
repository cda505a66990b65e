#include "scan/names/group_reading.hpp"

#include <algorithm>

namespace pexa_scan::names {

assign::GroupReadingDto reading_of(const HeldGroupRoster& held, const assign::GroupAnchor& anchor) {
  using assign::GroupReadingDto;
  auto entry = held.roster.resolve({anchor.field, anchor.anchor});
  if (!entry) {
    return {GroupReadingDto::Unresolved{static_cast<assign::GroupUnresolvedDto>(entry.error())}};
  }
  const auto pair = std::find_if(held.pairs.begin(), held.pairs.end(),
                                 [&](const auto& p) { return p.field == entry->field; });
  GroupReadingDto::Resolved r;
  r.key = group_key(entry->field, entry->value, entry->scope);
  r.field = entry->field;
  r.dimension = pair != held.pairs.end() ? pair->dimension : entry->field;
  r.value = entry->value;
  r.scope = SectionScopeDto::write({entry->scope});
  if (entry->scope.kind != SectionScope::Kind::Job) r.scope_field = std::string(kScopeDimension);
  return {std::move(r)};
}

}  // namespace pexa_scan::names

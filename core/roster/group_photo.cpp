#include "core/roster/group_photo.hpp"

#include <map>

namespace pexa_core::roster::group_photo {
namespace {

// How destinations are listed: by pair, then number, scope, field and value.
struct DestinationKey {
  std::size_t pair = 0;
  std::int64_t number = 0;
  SectionScope scope;
  std::string field;
  std::string value;
  friend std::strong_ordering operator<=>(const DestinationKey&, const DestinationKey&) = default;
  friend bool operator==(const DestinationKey&, const DestinationKey&) = default;
};

}  // namespace

std::string_view unresolved_tag(Unresolved u) {
  switch (u) {
    case Unresolved::AnchorAbsent: return "anchor-absent";
    case Unresolved::FieldNotOffered: return "field-not-offered";
    case Unresolved::NoValue: return "no-value";
  }
  return "";
}

Result<SectionEntry, Unresolved> GroupRoster::resolve(const GroupRef& ref) const {
  const SectionPair* pair = nullptr;
  for (const SectionPair& p : pairs) {
    if (p.field == ref.field) {
      pair = &p;
      break;
    }
  }
  if (pair == nullptr) return err(Unresolved::FieldNotOffered);

  // A walk-up answers to an id only once the platform has made it.
  const listing::Listed* anchor = nullptr;
  for (const listing::Listed& row : rows) {
    if (row.subject_id() == ref.anchor) {
      anchor = &row;
      break;
    }
  }
  if (anchor == nullptr) return err(Unresolved::AnchorAbsent);

  auto entry = sections::section_entry(*this, *anchor, *pair);
  if (!entry) return err(Unresolved::NoValue);
  return std::move(*entry);
}

std::vector<GroupDestination> GroupRoster::destinations() const {
  std::map<DestinationKey, GroupDestination> found;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    // Under one pair every entry has the same field and number, so a group is told by its place
    // alone: its entry is made once, for the first row in it, and the later rows only lower the anchor.
    std::map<sections::EntryPlace, GroupDestination*> seen;
    // The rows of one class mostly stand together, so the last group found is looked at first.
    const std::pair<const sections::EntryPlace, GroupDestination*>* last = nullptr;
    for (const listing::Listed& row : rows) {
      const std::optional<std::int64_t> id = row.subject_id();
      if (!id) continue;
      const std::optional<sections::EntryPlace> place = sections::entry_place(*this, row, pairs[p]);
      if (!place) continue;
      if (last != nullptr && last->first == *place) {
        if (*id < last->second->anchor) last->second->anchor = *id;
        continue;
      }
      auto [at, first] = seen.try_emplace(*place, nullptr);
      last = &*at;
      if (!first) {
        if (*id < at->second->anchor) at->second->anchor = *id;
        continue;
      }
      SectionEntry entry{pairs[p].field, std::string(place->value),
                         SectionScope{place->kind, std::string(place->scope_value)}, number};
      DestinationKey key{p, entry.number, entry.scope, entry.field, entry.value};
      at->second = &found.try_emplace(std::move(key), GroupDestination{std::move(entry), *id}).first->second;
    }
  }
  std::vector<GroupDestination> out;
  out.reserve(found.size());
  for (auto& [key, destination] : found) out.push_back(std::move(destination));
  return out;
}

std::optional<SectionEntry> group_lookup(const GroupRoster& context, const GroupRef& ref) {
  auto r = context.resolve(ref);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

}  // namespace pexa_core::roster::group_photo

#include "core/roster/listing.hpp"

#include <algorithm>

#include "core/roster/casing.hpp"

namespace pexa_core::roster::listing {

Listed Listed::walk_up(const WireWalkUp& row) {
  return Listed(WalkUp{row.key, row.given_name, row.family_name, row.groups, row.provisional, row.provider});
}

std::string Listed::key() const {
  if (const auto* s = std::get_if<Subject>(&arm)) return "subject:" + std::to_string(s->id);
  return "walk-up:" + std::get<WalkUp>(arm).token;
}

std::vector<event::SubjectRef> Listed::subject_refs() const {
  std::vector<event::SubjectRef> refs;
  if (const auto* s = std::get_if<Subject>(&arm)) {
    refs.push_back(event::SubjectRef::issued(s->id));
    return refs;
  }
  const WalkUp& w = std::get<WalkUp>(arm);
  if (w.provisional) refs.push_back(event::SubjectRef::provisional(*w.provisional));
  if (auto id = w.provider.subject_id()) refs.push_back(event::SubjectRef::issued(*id));
  return refs;
}

std::optional<std::int64_t> Listed::subject_id() const {
  if (const auto* s = std::get_if<Subject>(&arm)) return s->id;
  return std::get<WalkUp>(arm).provider.subject_id();
}

const std::string& Listed::given_name() const {
  return std::visit([](const auto& r) -> const std::string& { return r.given_name; }, arm);
}
const std::string& Listed::family_name() const {
  return std::visit([](const auto& r) -> const std::string& { return r.family_name; }, arm);
}
const std::vector<domain::Group>& Listed::groups() const {
  return std::visit([](const auto& r) -> const std::vector<domain::Group>& { return r.groups; }, arm);
}

std::vector<std::pair<event::SubjectRef, std::string>> keyed_refs(std::span<const Listed> rows) {
  std::vector<std::pair<event::SubjectRef, std::string>> out;
  out.reserve(rows.size());
  for (const Listed& row : rows) {
    for (event::SubjectRef& ref : row.subject_refs()) out.emplace_back(std::move(ref), row.key());
  }
  return out;
}

bool satisfies(const std::vector<domain::Group>& groups, std::span<const domain::Group> narrowing) {
  for (const domain::Group& pair : narrowing) {
    const std::string* v = value_for(groups, pair.field);
    if (v == nullptr || *v != pair.value) return false;
  }
  return true;
}

namespace {

// The drawn name's words, each lowered character by character, joined by single spaces.
void append_normal_form(std::string& out, std::string_view half) {
  casing::for_each_word(half, [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    casing::append_folded(out, w);
  });
}

}  // namespace

SearchHits search(std::span<const Listed> rows, SubjectOrder order, std::span<const domain::Group> narrowing,
                  std::string_view query) {
  std::vector<std::string> words;
  casing::for_each_word(query, [&](std::string_view w) { words.push_back(fold_name_chars(w)); });
  SearchHits hits;
  if (words.empty()) return hits;

  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined += w;
  }
  // Longest first, so a long word is not robbed of its only match by a shorter one.
  std::vector<const std::string*> longest_first;
  for (const std::string& w : words) longest_first.push_back(&w);
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });

  std::vector<Hit> within_word;
  std::vector<Hit> elsewhere_word;
  std::string normal;
  std::vector<std::string> name_words;
  std::vector<char> taken;
  for (const Listed& row : rows) {
    const std::string& given = row.given_name();
    const std::string& family = row.family_name();
    normal.clear();
    append_normal_form(normal, order == SubjectOrder::GivenName ? given : family);
    append_normal_form(normal, order == SubjectOrder::GivenName ? family : given);

    std::uint8_t rank;
    if (normal.starts_with(joined)) {
      rank = 0;
    } else {
      name_words.clear();
      fold_name(given, name_words);
      fold_name(family, name_words);
      taken.assign(name_words.size(), 0);
      bool all = true;
      for (const std::string* q : longest_first) {
        bool found = false;
        for (std::size_t j = 0; j < name_words.size(); ++j) {
          if (!taken[j] && name_words[j].starts_with(*q)) {
            taken[j] = 1;
            found = true;
            break;
          }
        }
        if (!found) {
          all = false;
          break;
        }
      }
      if (!all) continue;
      rank = 1;
    }

    const bool inside = satisfies(row.groups(), narrowing);
    if (rank == 0) {
      (inside ? hits.within : hits.elsewhere).push_back(Hit{row, rank});
    } else {
      (inside ? within_word : elsewhere_word).push_back(Hit{row, rank});
    }
  }
  for (Hit& h : within_word) hits.within.push_back(std::move(h));
  for (Hit& h : elsewhere_word) hits.elsewhere.push_back(std::move(h));
  return hits;
}

}  // namespace pexa_core::roster::listing

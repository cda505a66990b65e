#include "core/roster.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>

#include "core/roster/casing.hpp"
#include "core/text.hpp"

namespace pexa_core::roster {

std::string_view issue_tag(const RosterIssue& issue) {
  static constexpr std::string_view tags[] = {
      "short_row",           "extra_cells",         "unusable_subject_id",     "repeated_subject_id",
      "subject_without_name", "dimension_without_values", "cell_holds_line_break",
  };
  static_assert(std::size(tags) == std::variant_size_v<RosterIssue>);
  return tags[issue.index()];
}

std::string join_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  casing::for_each_word(text, [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  });
  return out;
}

const std::string* value_for(const std::vector<domain::Group>& groups, std::string_view field) {
  for (const domain::Group& g : groups) {
    if (g.field == field) return &g.value;
  }
  return nullptr;
}

std::string value_key(std::string_view value) { return casing::lower_full(join_words(value)); }

namespace {

struct FormUse {
  std::uint64_t uses = 0;
  std::size_t first = 0;
};

// Field -> value key -> written form -> uses. Sorted maps keep every choice independent of
// hashing; the sizes involved are a job's distinct group values.
using Forms = std::map<std::string, FormUse>;
using Keys = std::map<std::string, Forms>;
using Fields = std::map<std::string, Keys>;

// The written form with the most uses; on a tie the one first used earliest; on a tie again
// (one subject carrying both forms) the one sorting last.
const std::string& chosen_form(const Forms& forms) {
  const std::pair<const std::string, FormUse>* best = nullptr;
  for (const auto& entry : forms) {
    const FormUse& u = entry.second;
    // Forms are visited in ascending order, so on a full tie the later one takes over.
    if (best == nullptr || u.uses > best->second.uses ||
        (u.uses == best->second.uses && u.first <= best->second.first)) {
      best = &entry;
    }
  }
  return best->first;
}

}  // namespace

Result<Roster, RosterError> Roster::from_pull(std::vector<Subject> pulled, const std::vector<std::string>& labels,
                                              const ProviderCapabilities& capabilities) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty()) return err(RosterError::bad_dimension_label(""));
    for (std::size_t j = 0; j < i; ++j) {
      if (labels[j] == labels[i]) return err(RosterError::bad_dimension_label(labels[i]));
    }
  }

  Roster roster;
  roster.capabilities = capabilities;
  roster.subjects.reserve(pulled.size());
  std::unordered_set<std::int64_t> seen;
  seen.reserve(pulled.size());
  Fields fields;

  for (Subject& subject : pulled) {
    if (!seen.insert(subject.id).second) {
      roster.issues.emplace_back(issue::RepeatedSubjectId{std::nullopt, subject.id});
      continue;
    }
    if (subject.given_name.empty() && subject.family_name.empty()) {
      roster.issues.emplace_back(issue::SubjectWithoutName{std::nullopt, subject.id});
    }
    std::erase_if(subject.groups, [](const domain::Group& g) { return text::is_blank(g.value); });
    const std::size_t position = roster.subjects.size();
    for (domain::Group& group : subject.groups) {
      group.value = join_words(group.value);
      FormUse& use = fields[group.field][casing::lower_full(group.value)][group.value];
      if (use.uses == 0) use.first = position;
      ++use.uses;
    }
    roster.subjects.push_back(std::move(subject));
  }

  if (roster.subjects.empty()) return err(RosterError::no_subjects());

  // One written form per field and key.
  std::map<std::string, std::map<std::string, std::string>> chosen;
  for (const auto& [field, keys] : fields) {
    auto& out = chosen[field];
    for (const auto& [key, forms] : keys) out.emplace(key, chosen_form(forms));
  }
  for (Subject& subject : roster.subjects) {
    for (domain::Group& group : subject.groups) {
      group.value = chosen.at(group.field).at(casing::lower_full(group.value));
    }
  }

  roster.dimensions.reserve(labels.size());
  for (const std::string& label : labels) {
    GroupDimension dimension;
    dimension.field = label;
    if (auto it = chosen.find(label); it != chosen.end()) {
      for (const auto& entry : it->second) dimension.values.push_back(entry.second);
      std::sort(dimension.values.begin(), dimension.values.end());
    }
    roster.dimensions.push_back(std::move(dimension));
  }
  for (const GroupDimension& dimension : roster.dimensions) {
    if (dimension.values.empty()) roster.issues.emplace_back(issue::DimensionWithoutValues{dimension.field});
  }
  return roster;
}

Result<Roster, RosterError> sections_from_fields(std::vector<RosterSubject> pulled,
                                                 const std::vector<std::string>& labels,
                                                 const ProviderCapabilities& capabilities) {
  return Roster::from_pull(std::move(pulled), labels, capabilities);
}

RosterDigest Roster::digest() const {
  std::vector<std::int64_t> ids;
  ids.reserve(subjects.size());
  for (const Subject& s : subjects) ids.push_back(s.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  RosterDigest digest;
  digest.subjects = ids.size() > std::numeric_limits<std::uint32_t>::max()
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(ids.size());
  std::uint32_t crc = 0;
  std::string line;
  for (std::int64_t id : ids) {
    line = std::to_string(id);
    line.push_back('\n');
    crc = text::crc32(line, crc);
  }
  digest.checksum = crc;
  return digest;
}

}  // namespace pexa_core::roster

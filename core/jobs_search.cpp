#include "core/jobs_search.hpp"

#include <algorithm>

#include "core/roster.hpp"
#include "core/text.hpp"

namespace pexa_core::jobs_search {

std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  std::size_t i = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (i < query.size()) {
    const std::size_t at = i;
    const char32_t c = text::next_code_point(query, i);
    if (text::is_white_space(c)) {
      if (in_word) words.push_back(roster::fold_name_chars(query.substr(start, at - start)));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = at;
    }
  }
  if (in_word) words.push_back(roster::fold_name_chars(query.substr(start)));
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return words;
}

std::vector<std::string> job_words(const domain::Job& job) {
  std::vector<std::string> words;
  if (job.client_name) roster::fold_name(*job.client_name, words);
  roster::fold_name(job.name, words);
  return words;
}

bool matches(const std::vector<std::string>& words, const std::vector<std::string>& query) {
  if (words.empty()) return false;
  // A handful of words a job: a flag per word beats any set.
  std::vector<bool> claimed(words.size(), false);
  for (const std::string& q : query) {
    bool found = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (claimed[i] || !words[i].starts_with(q)) continue;
      claimed[i] = true;
      found = true;
      break;
    }
    if (!found) return false;
  }
  return true;
}

namespace {

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the lower-cased needle occurs in the text with its ASCII letters lowered.
bool contains_folded(std::string_view text, std::string_view needle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

}  // namespace

bool matches(const domain::Job& job, const std::vector<std::string>& query) {
  // Every word of an ASCII name folds to a piece of its ASCII lower-casing, so a query word found
  // in neither name cannot begin any of its words: such a job is passed over without folding.
  const std::string_view client = job.client_name ? std::string_view(*job.client_name) : std::string_view();
  if (ascii(client) && ascii(job.name)) {
    for (const std::string& q : query) {
      if (!contains_folded(client, q) && !contains_folded(job.name, q)) return false;
    }
  }
  return matches(job_words(job), query);
}

domain::DateBand band(const std::optional<domain::CalendarDate>& shoot,
                      const std::optional<domain::CalendarDate>& today) {
  if (shoot && today && days_ago(*shoot, *today) >= kPastAfterDays) return domain::DateBand::Past;
  return domain::DateBand::Active;
}

}  // namespace pexa_core::jobs_search

#pragma once
// The rows of the names list (roster subjects and walk-ups), their keys and subject references,
// and the ranked search over them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain.hpp"
#include "core/event.hpp"
#include "core/roster.hpp"
#include "core/walk_up.hpp"

namespace pexa_core::roster::listing {

// One row of the names list.
struct Listed {
  using Subject = roster::Subject;
  // A person added at a camera, from the job's walk-up annex.
  struct WalkUp {
    // The annex row's key.
    std::string token;
    std::string given_name;
    std::string family_name;
    std::vector<domain::Group> groups;
    std::optional<event::ProvisionalRef> provisional;
    WireProviderState provider;
    friend bool operator==(const WalkUp&, const WalkUp&) = default;
  };

  std::variant<Subject, WalkUp> arm;

  Listed(Subject s) : arm(std::move(s)) {}
  Listed(WalkUp w) : arm(std::move(w)) {}
  static Listed walk_up(const WireWalkUp& row);

  // "subject:{id}" or "walk-up:{token}": the row's identity on the page.
  std::string key() const;
  // The references under which this person's journal records can stand: an issued subject's
  // id; a walk-up's provisional reference (when a tap minted one), then the id the platform
  // gave it (only while awaiting a credential or created).
  std::vector<event::SubjectRef> subject_refs() const;
  // A roster subject's id, or the id the platform gave a walk-up it has made.
  std::optional<std::int64_t> subject_id() const;

  const std::string& given_name() const;
  const std::string& family_name() const;
  const std::vector<domain::Group>& groups() const;

  friend bool operator==(const Listed&, const Listed&) = default;
};

// Every row's references, each with the row's key, rows in order.
std::vector<std::pair<event::SubjectRef, std::string>> keyed_refs(std::span<const Listed> rows);

// True when, for every pair, the row's value for the pair's field is exactly the pair's value.
bool satisfies(const std::vector<domain::Group>& groups, std::span<const domain::Group> narrowing);

struct Hit {
  Listed row;
  // 0: the drawn name begins with the query; 1: every query word begins a distinct name word.
  std::uint8_t rank = 0;
  friend bool operator==(const Hit&, const Hit&) = default;
};

struct SearchHits {
  // Hits the applied narrowing selects, then those it does not; each best rank first.
  std::vector<Hit> within;
  std::vector<Hit> elsewhere;
  friend bool operator==(const SearchHits&, const SearchHits&) = default;
};

// The rows answering a typed query, ranked.
SearchHits search(std::span<const Listed> rows, SubjectOrder order, std::span<const domain::Group> narrowing,
                  std::string_view query);

}  // namespace pexa_core::roster::listing

#pragma once
// The held access codes indexed by their case-folded text, and fingerprints of the codes and
// names a code reading was made against.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "core/json.hpp"

namespace pexa_core {

// What a code reading was read against. A reading whose stamp differs from the current one was
// made against other codes or other names and is read again.
struct Against {
  std::optional<std::int64_t> codes_at_ms;
  std::optional<std::int64_t> roster_at_ms;
  // First eight bytes of a SHA-256, big-endian, of the held codes and of the roster's ids.
  std::uint64_t codes = 0;
  std::uint64_t roster = 0;
  friend bool operator==(const Against&, const Against&) = default;
};

// Whom a folded code names: one subject, or two or more (then nobody).
struct CodeOwner {
  enum class Kind { Subject, Ambiguous };
  Kind kind = Kind::Subject;
  std::int64_t id = 0;  // for Subject
  static CodeOwner subject(std::int64_t id) { return {Kind::Subject, id}; }
  static CodeOwner ambiguous() { return {Kind::Ambiguous, 0}; }
  friend bool operator==(const CodeOwner&, const CodeOwner&) = default;
};

// Subject id -> that subject's codes, ascending ids, codes bytewise.
using HeldCodes = std::map<std::int64_t, std::set<std::string>>;

struct CodeIndex {
  Against against;
  // Keyed by the code with ASCII letters lowered; every other byte as held.
  std::map<std::string, CodeOwner> by_code;
  // Distinct ids of the held roster.
  std::set<std::int64_t> roster_ids;
  // Ids that some folded code names alone.
  std::set<std::int64_t> coded;

  // Built from the opened codes cache and the opened roster cache (its subject ids in roster
  // order). Never fails.
  static CodeIndex build(const HeldCodes& codes, std::int64_t codes_pulled_at_ms,
                         std::span<const std::int64_t> roster_ids, std::int64_t roster_pulled_at_ms);

  // The owner of a code read from a file, whatever the case of its ASCII letters.
  const CodeOwner* find(std::string_view code) const;
};

// The code with 'A' to 'Z' lowered; every other byte unchanged.
std::string fold_code(std::string_view code);

// The fingerprints alone.
std::uint64_t codes_fingerprint(const HeldCodes& codes);
std::uint64_t roster_fingerprint(std::span<const std::int64_t> roster_ids);

}  // namespace pexa_core

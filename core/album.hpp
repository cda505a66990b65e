#pragma once
// The ways an upload can name albums after the platform's album fields: every contiguous run
// of the fields, shortest first, left to right.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/platform_rules.hpp"

namespace pexa_core::album {

// Albums named after the values of a contiguous run of the platform's album fields.
struct FieldScheme {
  Upload upload;
  std::vector<std::string> fields;  // never empty
  friend bool operator==(const FieldScheme&, const FieldScheme&) = default;
};

// One album for the whole job.
struct One {
  friend bool operator==(const One&, const One&) = default;
};

using AlbumScheme = std::variant<One, FieldScheme>;

// Enumerates the field schemes of one set of upload rules: for each run length k = 1..n, for
// each start s = 0..n-k, the fields s..s+k-1.
class FieldSchemes {
 public:
  explicit FieldSchemes(Upload upload) : upload_(std::move(upload)) {}

  // The next scheme, or nothing once all n(n+1)/2 have been given.
  std::optional<FieldScheme> next();

 private:
  Upload upload_;
  std::size_t len_ = 1;
  std::size_t start_ = 0;
};

// Every field scheme of the rules, in enumeration order. Empty when there are no album fields.
std::vector<FieldScheme> field_schemes(const Upload& upload);

// The scheme a stored list of field names stands for: an empty list is `One`; otherwise the first
// listed scheme whose fields equal the list exactly; nothing when no scheme is offered any more.
std::optional<AlbumScheme> find_scheme(const Upload& upload, const std::vector<std::string>& fields);

}  // namespace pexa_core::album

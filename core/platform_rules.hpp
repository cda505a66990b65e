#pragma once
// What the photo platform allows and how it names upload albums: plain values made by the
// platform client and carried by the roster model and the album schemes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pexa_core {

// Field order is the order the roster cache stores them in.
struct ProviderCapabilities {
  bool pull_roster = false;
  bool requires_column_mapping = false;
  bool list_jobs = false;
  bool create_subject = false;
  bool creation_makes_findable = false;
  bool edit_subject = false;
  bool attest_actor = false;
  std::optional<std::uint32_t> max_subjects_per_image;
  friend bool operator==(const ProviderCapabilities&, const ProviderCapabilities&) = default;
};

// The rules that name upload albums and bound a photo's people, in declaration order.
struct Upload {
  std::vector<std::string> album_fields;
  std::string separator;
  std::vector<std::pair<char32_t, char32_t>> name_replaced;
  std::uint32_t name_limit = 0;
  std::optional<std::uint32_t> max_subjects;
  friend bool operator==(const Upload&, const Upload&) = default;
};

}  // namespace pexa_core

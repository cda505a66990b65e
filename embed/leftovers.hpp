#pragma once
// The temporaries a photo writer left beside the photos when it ended part-way (a crash, a power
// cut, a card pulled out), swept from one folder: those whose photo is there go; one whose photo is
// not there may be the photo itself, caught in a rename cut short (on a card the rename over a
// file is several separate writes, and a cut between them can leave only the temporary's name).
// Such a temporary holding the photo's written form as the commit ledger recorded it is renamed
// back onto the photo; any other is left beside it, and its photo named as missing. On a card a
// temporary holding the same bytes as its photo is left too (see `sharing`).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/digest.hpp"

namespace pexa_embed {

struct Leftovers {
  std::uint64_t removed = 0;
  // Photos given back their written form from the temporary left in their place.
  std::vector<std::filesystem::path> recovered;
  // Photos not there whose temporary is not their written form: the temporary stays beside them.
  std::vector<std::filesystem::path> missing;
  // Photos on a card whose temporary holds their very bytes and was left beside them: the two
  // names may share the card's clusters, and neither is removed or replaced until the card has been
  // checked on a computer.
  std::vector<std::filesystem::path> sharing;
  void add(Leftovers&& other);
};

// The digest the ledger recorded for a photo's written form (its latest row's "after"); none where
// no row names the photo.
using WrittenForm = std::function<std::optional<pexa_core::Digest>(const std::filesystem::path& photo)>;

Leftovers sweep_leftovers(const std::filesystem::path& folder, const WrittenForm& written);

}  // namespace pexa_embed

#include "embed/cut.hpp"

#include <vector>

#include "embed/ifd0.hpp"

namespace pexa_embed::cut {

std::string cut_codes(std::string buffer, std::string_view prefix) {
  if (prefix.empty()) return buffer;
  auto places = ifd0::read_places(buffer);
  if (!places || !*places) return buffer;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
  for (const auto& p : (*places)->tag_2043) cuts.emplace_back(p.start, p.end);
  if (const auto& uc = (*places)->user_comment; uc && uc->end - uc->start > 8) cuts.emplace_back(uc->start + 8, uc->end);
  const auto& maker = (*places)->maker_note;
  for (const auto& [s, e] : cuts) {
    for (const auto& [b, c] : carried::code_ranges(buffer, s, e, prefix)) {
      if (maker && b < maker->end && c > maker->start) continue;
      for (auto k = b; k < c; ++k) buffer[k] = 0;
    }
  }
  return buffer;
}

}  // namespace pexa_embed::cut

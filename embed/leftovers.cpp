#include "embed/leftovers.hpp"

#include "embed/ifd0.hpp"
#include "platform/file.hpp"
#include "platform/photo_file.hpp"

namespace pexa_embed {

void Leftovers::add(Leftovers&& other) {
  removed += other.removed;
  recovered.insert(recovered.end(), other.recovered.begin(), other.recovered.end());
  missing.insert(missing.end(), other.missing.begin(), other.missing.end());
  sharing.insert(sharing.end(), other.sharing.begin(), other.sharing.end());
}

Leftovers sweep_leftovers(const std::filesystem::path& folder, const WrittenForm& written) {
  Leftovers out;
  auto swept = pexa_platform::sweep_dead_temporaries(folder);
  out.removed = swept.removed;
  for (const auto& dead : swept.sharing) out.sharing.push_back(dead.photo);
  for (const auto& dead : swept.photo_missing) {
    bool back = false;
    if (const auto form = written ? written(dead.photo) : std::nullopt) {
      const auto bytes = pexa_platform::read_file(dead.temporary);
      back = bytes && *form == ifd0::sha256_parts({*bytes}) && pexa_platform::put_dead_temporary_in_place(dead);
    }
    (back ? out.recovered : out.missing).push_back(dead.photo);
  }
  return out;
}

}  // namespace pexa_embed

#include "upload/survey/survey_support.hpp"

#include <map>
#include <set>

#include "upload/albums/album_making.hpp"
#include "upload/survey/compare.hpp"

namespace pexa_upload::engine {

LeftMerge<std::int64_t> merge_left(const ConfirmedPlan& plan, const Comparison& comparison) {
  LeftMerge<std::int64_t> out;
  std::set<std::string> to_make;
  std::map<std::string, std::int64_t> by_name;
  for (const auto& standing : comparison.albums) {
    if (!standing.found) to_make.insert(lower_key(standing.name));
    else if (standing.album) by_name.emplace(album_key(standing.name), *standing.album);
  }
  out.texts.assign(to_make.begin(), to_make.end());
  // The run's rule: an album's group photos follow its people into the album holding most of them.
  out.by_album = peoples_albums(plan.upload.frames, plan.upload.one_album, by_name, comparison.frames);
  return out;
}

std::uint8_t left_kind(const PhotoState& state) {
  namespace ps = photo_state;
  if (std::holds_alternative<ps::New>(state)) return 3;
  if (std::holds_alternative<ps::ElsewhereDeleted>(state)) return 2;
  if (std::holds_alternative<ps::Updated>(state) || std::holds_alternative<ps::ElsewhereUpdated>(state)) return 1;
  return 0;
}

std::map<std::string, std::int64_t> followed_elsewhere(const ConfirmedPlan& plan, const Comparison& comparison) {
  auto left = merge_left(plan, comparison);
  // An album the platform holds takes its own group photos.
  std::erase_if(left.by_album, [&left](const auto& entry) {
    return !std::binary_search(left.texts.begin(), left.texts.end(), entry.first);
  });
  return left_by_key<std::int64_t, PhotoState>(plan, comparison.frames, left, left_kind);
}

std::uint8_t row_class(const pexa_store::scan::PhotoRow& row) {
  const auto kept = static_cast<std::uint8_t>(row.container);
  return kept >= 2 ? 2 : kept;
}

std::function<std::uint32_t(const std::string&)> album_order_ceiling_for(std::shared_ptr<const ledger::Record> record,
                                                                         OrderCeiling ceiling) {
  return [record = std::move(record), ceiling = std::move(ceiling)](const std::string& album) {
    return ceiling(*record, album);
  };
}

}  // namespace pexa_upload::engine

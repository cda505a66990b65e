#include "upload/survey_support.hpp"

#include "provider/confirm.hpp"

namespace pexa_upload::engine {

std::optional<std::string> AlbumNames::next() {
  while (record_ < records_.size()) {
    const auto& record = records_[record_];
    if (item_ < record.items.size()) {
      const auto& own = record.items[item_++];
      return pexa_provider::sanitize_name(own ? *own : record.name, rules_);
    }
    ++record_;
    item_ = 0;
  }
  if (further_at_ < further_.size()) return further_[further_at_++];
  return std::nullopt;
}

std::uint8_t frame_class(const std::map<std::string, pexa_store::scan::PhotoRow>& rows, const std::string& frame) {
  const auto row = rows.find(frame);
  if (row == rows.end()) return 3;
  const auto kept = static_cast<std::uint8_t>(row->second.container);
  return kept >= 2 ? 2 : kept;
}

std::function<std::uint32_t(const std::string&)> album_order_ceiling_for(std::shared_ptr<const ledger::Record> record,
                                                                         OrderCeiling ceiling) {
  return [record = std::move(record), ceiling = std::move(ceiling)](const std::string& album) {
    return ceiling(*record, album);
  };
}

}  // namespace pexa_upload::engine

#include "upload/ledger/on_platform.hpp"

#include <limits>

namespace pexa_upload {

std::set<std::string> frames_on_platform(const pexa_store::upload_ledger::Record& record) {
  std::set<std::string> out;
  for (const auto& [frame, state] : record.frame_states)
    if (state.copy || !std::holds_alternative<std::monostate>(state.pending)) out.insert(out.end(), frame);
  return out;
}

std::uint32_t count_on_platform(const pexa_store::upload_ledger::Record& record, const std::vector<std::string>& photos) {
  const auto on = frames_on_platform(record);
  std::uint32_t n = 0;
  for (const auto& photo : photos)
    if (on.contains(photo) && n < std::numeric_limits<std::uint32_t>::max()) ++n;
  return n;
}

}  // namespace pexa_upload

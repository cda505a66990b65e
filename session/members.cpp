#include "session/members.hpp"

namespace pexa_session {

bool collect(const pexa_core::json::Value& object, std::vector<Slot>& slots) {
  if (!object.is_object()) return false;
  for (const auto& [name, value] : object.members) {
    for (Slot& slot : slots) {
      if (slot.name != name) continue;
      if (slot.value) return false;
      slot.value = &value;
    }
  }
  return true;
}

std::optional<std::vector<std::int64_t>> read_ids(const pexa_core::json::Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    auto id = pexa_core::json::as_i64(item);
    if (!id) return std::nullopt;
    out.push_back(*id);
  }
  return out;
}

}  // namespace pexa_session

#pragma once
// Reading a JSON object's members into named slots, for the records of this folder whose readers
// take members in any order, skip unknown ones and refuse a member given twice.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace pexa_session {

struct Slot {
  std::string_view name;
  const pexa_core::json::Value* value = nullptr;
};

// Fills each slot with its member; false when the value is not an object or a known member comes
// twice.
bool collect(const pexa_core::json::Value& object, std::vector<Slot>& slots);

// The slot's value unless it is absent or null.
inline const pexa_core::json::Value* present(const Slot& s) {
  return s.value && !s.value->is_null() ? s.value : nullptr;
}

// An array of signed 64-bit integers.
std::optional<std::vector<std::int64_t>> read_ids(const pexa_core::json::Value& v);

}  // namespace pexa_session

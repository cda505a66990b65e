#include "store/peers/strict_record.hpp"

#include <utility>

namespace pexa_store::strict {

namespace json = pexa_core::json;
using json::Value;

bool read_record(const Value& v, const std::vector<Slot>& slots) {
  auto read_one = [](const Slot& slot, const Value& item) {
    if (item.is_null() && slot.null_is_none) return true;
    return slot.read(item);
  };
  if (v.is_object()) {
    std::vector<bool> seen(slots.size(), false);
    for (const auto& [name, item] : v.members) {
      std::size_t i = 0;
      while (i < slots.size() && slots[i].name != name) ++i;
      if (i == slots.size() || seen[i]) return false;
      seen[i] = true;
      if (!read_one(slots[i], item)) return false;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].required && !seen[i]) return false;
    }
    return true;
  }
  if (v.is_array()) {
    if (v.items.size() > slots.size()) return false;
    for (std::size_t i = v.items.size(); i < slots.size(); ++i) {
      if (slots[i].required) return false;
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (!read_one(slots[i], v.items[i])) return false;
    }
    return true;
  }
  return false;
}

namespace {

template <class T, class F>
std::function<bool(const Value&)> into(T& out, F reader) {
  return [&out, reader](const Value& v) {
    auto r = reader(v);
    if (!r) return false;
    out = std::move(r).value();
    return true;
  };
}

}  // namespace

std::function<bool(const Value&)> into_string(std::string& out) { return into(out, json::as_string); }
std::function<bool(const Value&)> into_u32(std::uint32_t& out) { return into(out, json::as_u32); }
std::function<bool(const Value&)> into_u64(std::uint64_t& out) { return into(out, json::as_u64); }
std::function<bool(const Value&)> into_opt_u64(std::optional<std::uint64_t>& out) { return into(out, json::as_u64); }
std::function<bool(const Value&)> into_opt_string(std::optional<std::string>& out) {
  return into(out, json::as_string);
}

}  // namespace pexa_store::strict

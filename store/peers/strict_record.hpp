#pragma once
// A strict reader for the store's small bookkeeping documents (peer sidecars, the pull cursor):
// a record is either a JSON object whose members are all known, each given once, with every
// required one present, or a JSON array of the values in the record's key order, of which only
// optional values at the end may be left out. Any breach reads as nothing; no detail is kept.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace pexa_store::strict {

// One member, in the record's key order. `read` stores what it reads and answers whether it read.
struct Slot {
  std::string_view name;
  std::function<bool(const pexa_core::json::Value&)> read;
  bool required = true;
  // A null value reads as none (for optional members that allow it) without calling `read`.
  bool null_is_none = false;
};

bool read_record(const pexa_core::json::Value& v, const std::vector<Slot>& slots);

std::function<bool(const pexa_core::json::Value&)> into_string(std::string& out);
std::function<bool(const pexa_core::json::Value&)> into_u32(std::uint32_t& out);
std::function<bool(const pexa_core::json::Value&)> into_u64(std::uint64_t& out);
std::function<bool(const pexa_core::json::Value&)> into_opt_u64(std::optional<std::uint64_t>& out);
std::function<bool(const pexa_core::json::Value&)> into_opt_string(std::optional<std::string>& out);

}  // namespace pexa_store::strict

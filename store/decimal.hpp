#pragma once
// The decimal numbers of the store's file names and small files.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pexa_store {

// An optional "+" and one or more digits that fit in 64 bits; a job id may carry "-" instead,
// down to the smallest signed value.
std::optional<std::uint64_t> parse_count(std::string_view t);
std::optional<std::int64_t> parse_job_id(std::string_view t);

}  // namespace pexa_store

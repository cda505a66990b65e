#pragma once
// Commit routing: the codes each photo of a commit must carry, from the plan's deliveries and the
// job's access codes. All or nothing: anybody delivered to without exactly one code refuses it.
#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "provider/codes.hpp"
#include "provider/delivery.hpp"

namespace pexa_provider::commit {

// The codes of one photo, each distinct text once, in the order of the deliveries that brought it.
struct FrameCodes {
  std::string frame;
  std::vector<std::string> codes;
  friend bool operator==(const FrameCodes&, const FrameCodes&) = default;
};

// The people who hold no active code and those who hold more than one different active code.
struct Unroutable {
  std::set<std::int64_t> without_code;
  std::set<std::int64_t> more_than_one;
  friend bool operator==(const Unroutable&, const Unroutable&) = default;
};

// One entry per distinct frame in order of first delivery, or everybody who cannot be routed.
pexa_core::Result<std::vector<FrameCodes>, Unroutable> route_frames(const std::vector<Delivery>& deliveries,
                                                                    const std::vector<CodeEntry>& codes);

}  // namespace pexa_provider::commit

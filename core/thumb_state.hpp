#pragma once
// What became of a photo's tile, as a photo index row keeps it (member "thumb"):
//   {"thumb":"pending"} | {"thumb":"made","from":"header"|"full-decode"} | {"thumb":"failed","why":…}
#include <string>
#include <variant>

#include "core/arms.hpp"
#include "core/json.hpp"

namespace pexa_core::photo {

enum class ThumbFrom : std::uint8_t { Header, FullDecode };

struct ThumbState : arms::Access<ThumbState> {
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Made {
    ThumbFrom from = ThumbFrom::Header;
    friend bool operator==(const Made&, const Made&) = default;
  };
  struct Failed {
    std::string why;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  using Arm = std::variant<Pending, Made, Failed>;
  Arm arm;

  ThumbState() = default;
  template <arms::ArmValue<ThumbState, Arm> A>
  ThumbState(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const ThumbState&, const ThumbState&) = default;
};

json::Ordered to_json(const ThumbState& t);
json::Read<ThumbState> thumb_state_from(const json::Value& v);

}  // namespace pexa_core::photo

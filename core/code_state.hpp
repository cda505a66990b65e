#pragma once
// What a photo's clock-screen code came to, as a photo index row keeps it (member "code"):
//   {"code":"not-a-candidate"} | {"code":"pending"}
//   | {"code":"decoded","epoch_ms":…,"session":"0042","rung":…} | {"code":"none","rung":…}
// A rung is written by name ("native", "third", "ladder"); its index 0 to 2 reads too.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/arms.hpp"
#include "core/json.hpp"

namespace pexa_core::photo {

// Which decode read a clock screen: the quick reading at full size, at 3/8 size, or the heavier one.
enum class Rung : std::uint8_t { Native, Third, Ladder };

std::string_view rung_name(Rung r);
json::Read<Rung> rung_from(const json::Value& v);

struct CodeState : arms::Access<CodeState> {
  struct NotACandidate {
    friend bool operator==(const NotACandidate&, const NotACandidate&) = default;
  };
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Decoded {
    std::int64_t epoch_ms = 0;
    std::string session;
    Rung rung = Rung::Native;
    friend bool operator==(const Decoded&, const Decoded&) = default;
  };
  // A candidate whose screen did not read; the last rung tried.
  struct None {
    Rung rung = Rung::Native;
    friend bool operator==(const None&, const None&) = default;
  };
  using Arm = std::variant<NotACandidate, Pending, Decoded, None>;
  Arm arm;

  CodeState() = default;
  template <arms::ArmValue<CodeState, Arm> A>
  CodeState(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const CodeState&, const CodeState&) = default;
};

json::Ordered to_json(const CodeState& c);
json::Read<CodeState> code_state_from(const json::Value& v);

}  // namespace pexa_core::photo

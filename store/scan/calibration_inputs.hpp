#pragma once
// "calibration.jsonl": the operator's calibration inputs, one `OperatorInput` a line, tagged by
// "input", members in this order:
//   {"input":"typed","photo":…,"device":…,"hh_mm_ss":…,"at_ms":…}
//   {"input":"picked","photo":…,"decoded":[epoch_ms,"0042"] | null,"at_ms":…}
//   {"input":"designated","photo":…,"at_ms":…}
//   {"input":"excluded","photo":…,"at_ms":…}
// Readers also take the array form (the arm's name, then its members in order); a missing
// "decoded" reads as none. Every line is kept: what a later line about a photo means for an
// earlier one is the offset computation's rule.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/arms.hpp"
#include "core/json.hpp"
#include "platform/io.hpp"
#include "store/scan/journal.hpp"

namespace pexa_store::scan {

// What the heavier decode of a screen photo read: the instant the screen showed and its session.
struct PickedReading {
  std::int64_t epoch_ms = 0;
  std::string session;
  friend bool operator==(const PickedReading&, const PickedReading&) = default;
};

struct OperatorInput : pexa_core::arms::Access<OperatorInput> {
  // The operator read the screen's time by eye.
  struct Typed {
    std::string photo;
    std::string device;
    std::string hh_mm_ss;
    std::int64_t at_ms = 0;
    friend bool operator==(const Typed&, const Typed&) = default;
  };
  // One of the screen photos chosen under a pass, with its heavier decode's reading or none.
  struct Picked {
    std::string photo;
    std::optional<PickedReading> decoded;
    std::int64_t at_ms = 0;
    friend bool operator==(const Picked&, const Picked&) = default;
  };
  // A screen that will not read, kept out of the matching.
  struct Designated {
    std::string photo;
    std::int64_t at_ms = 0;
    friend bool operator==(const Designated&, const Designated&) = default;
  };
  // No longer one of the chosen screen photos.
  struct Excluded {
    std::string photo;
    std::int64_t at_ms = 0;
    friend bool operator==(const Excluded&, const Excluded&) = default;
  };
  using Arm = std::variant<Typed, Picked, Designated, Excluded>;
  Arm arm;

  OperatorInput() = default;
  template <pexa_core::arms::ArmValue<OperatorInput, Arm> A>
  OperatorInput(A&& a) : arm(std::forward<A>(a)) {}

  const std::string& photo() const;
  friend bool operator==(const OperatorInput&, const OperatorInput&) = default;
};

// The input's line, line feed included.
std::string input_line(const OperatorInput& input);
pexa_core::json::Read<OperatorInput> input_from(const pexa_core::json::Value& v);

// Appends the inputs of one press in one write (nothing is written for none).
pexa_platform::IoStatus append_inputs(const std::filesystem::path& scan_dir, const std::vector<OperatorInput>& inputs);
pexa_platform::IoStatus append_input(const std::filesystem::path& scan_dir, const OperatorInput& input);

// Every input in file order.
JournalRead<OperatorInput> read_inputs(const std::filesystem::path& scan_dir);

}  // namespace pexa_store::scan

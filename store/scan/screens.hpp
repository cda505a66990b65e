#pragma once
// "screens.jsonl": which camera bodies photographed which phone's clock screen, and the
// operator's dismissals; one `ScreenLine` a line, tagged by "line", members in this order:
//   {"line":"seen","session":"0042","body":…,"shot_at_ms":… | null,"at_ms":…}
//   {"line":"dismissed","session":"0042","at_ms":…}
// Readers also take the array form; a missing "shot_at_ms" reads as none. Every line is kept.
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

struct ScreenLine : pexa_core::arms::Access<ScreenLine> {
  // Body `body` photographed the screen of the phone with session `session`.
  struct Seen {
    std::string session;
    std::string body;
    std::optional<std::int64_t> shot_at_ms;
    std::int64_t at_ms = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  // The phone with that session tapped nothing of this job: its bodies are no longer held.
  struct Dismissed {
    std::string session;
    std::int64_t at_ms = 0;
    friend bool operator==(const Dismissed&, const Dismissed&) = default;
  };
  using Arm = std::variant<Seen, Dismissed>;
  Arm arm;

  ScreenLine() = default;
  template <pexa_core::arms::ArmValue<ScreenLine, Arm> A>
  ScreenLine(A&& a) : arm(std::forward<A>(a)) {}

  friend bool operator==(const ScreenLine&, const ScreenLine&) = default;
};

// The line, line feed included.
std::string screen_line(const ScreenLine& line);
pexa_core::json::Read<ScreenLine> screen_line_from(const pexa_core::json::Value& v);

// Appends the lines in list order in one write; an empty list does not touch the file.
pexa_platform::IoStatus append_screens(const std::filesystem::path& scan_dir, const std::vector<ScreenLine>& lines);

// Every line in file order.
JournalRead<ScreenLine> read_screens(const std::filesystem::path& scan_dir);

}  // namespace pexa_store::scan

#pragma once
// Reading a phone's clock screen (a QR code holding the clock payload) from a photo's encoded
// image: a quick reading at full size and then at 3/8, and a harder one for an operator's pick.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa_photo::screen {

// Which reading found the screen: "native" (quick, full size), "third" (quick, 3/8), "ladder"
// (the harder reading).
enum class Rung : std::uint8_t { Native, Third, Ladder };
std::string_view rung_name(Rung r);

struct ScreenReading {
  std::string session;  // four decimal digits
  std::int64_t at_ms = 0;
  std::uint32_t check = 0;
  std::uint8_t version = 1;
  Rung rung = Rung::Native;
  friend bool operator==(const ScreenReading&, const ScreenReading&) = default;
};

// The QR step: a QR code's text in a gray image, plainly (one pass) or thoroughly (harder
// search, rotations, downscaling, a second binarizer and the inverted image).
std::optional<std::string> read_qr(const std::uint8_t* gray, std::uint32_t width, std::uint32_t height,
                                   bool thorough = false);

using QrStep = std::function<std::optional<std::string>(const std::uint8_t*, std::uint32_t, std::uint32_t)>;

// The quick reading: full size, then 3/8 only when the full size found no code at all. `step`
// is the plain QR step unless a caller watches it.
std::optional<ScreenReading> decode_screen(std::string_view bytes, const QrStep& step = {});
std::optional<ScreenReading> decode_screen_hard(std::string_view bytes);

}  // namespace pexa_photo::screen

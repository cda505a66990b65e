#include "photo/whole.hpp"

#include <algorithm>
#include <string>

namespace pexa_photo::whole {

namespace {

using pexa_core::photo::Unreadable;

// How far from the end the end-of-image marker is looked for: camera files end on it, and
// what some write after it (padding, a second picture that ends on its own marker) is small.
constexpr std::uint64_t kTail = 65'536;
// Most files end on the marker itself: the last few KiB are read first, the whole tail only where
// the marker is not among them.
constexpr std::uint64_t kFirstLook = 4'096;

}  // namespace

std::optional<Unreadable> jpeg_damage(const Source& src) {
  Sequential in(src);
  const auto ended = [&](Sequential::Got g) -> std::optional<Unreadable> {
    if (g == Sequential::Got::End) return Unreadable::cut_short();
    return std::nullopt;  // the system refused: nothing is said
  };
  std::uint8_t b = 0;
  if (auto g = in.byte(b); g != Sequential::Got::Ok) return ended(g);
  std::uint8_t d = 0;
  if (auto g = in.byte(d); g != Sequential::Got::Ok) return ended(g);
  if (b != 0xFF || d != 0xD8) return Unreadable::would_not_decode();
  for (;;) {
    if (auto g = in.byte(b); g != Sequential::Got::Ok) return ended(g);
    if (b != 0xFF) return Unreadable::would_not_decode();
    std::uint8_t m = 0xFF;
    while (m == 0xFF)
      if (auto g = in.byte(m); g != Sequential::Got::Ok) return ended(g);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0xD8 || m == 0xD9 || m == 0x00) return Unreadable::would_not_decode();
    std::string length;
    if (auto g = in.read(2, length); g != Sequential::Got::Ok) return ended(g);
    const std::uint16_t l = be16(length, 0);
    if (l < 2) return Unreadable::would_not_decode();
    if (!in.skip(l - 2u)) return Unreadable::cut_short();
    if (m == 0xDA) break;
  }
  const std::uint64_t scan = in.pos();
  for (const std::uint64_t span : {kFirstLook, kTail}) {
    const std::uint64_t from = std::max(scan, src.size() > span ? src.size() - span : 0);
    auto tail = src.read_some(from, src.size() - from);
    if (!tail) return std::nullopt;
    if (tail->find("\xFF\xD9") != std::string::npos) return std::nullopt;
    if (from == scan) break;  // the whole of the scan's data is read
  }
  return Unreadable::cut_short();
}

}  // namespace pexa_photo::whole

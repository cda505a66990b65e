#pragma once
// Icon files made in memory for the tests: a header, a directory of entries and their images.
#include <cstdint>
#include <string>
#include <vector>

namespace pexa_store::settings::testing {

inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "image";

struct Entry {
  std::uint8_t width;  // 0 for 256
  std::string image;
};

inline void put16(std::string& out, std::uint32_t v) { out += char(v & 0xff), out += char((v >> 8) & 0xff); }
inline void put32(std::string& out, std::uint32_t v) { put16(out, v & 0xffff), put16(out, v >> 16); }

inline std::string ico(const std::vector<Entry>& entries) {
  std::string out;
  put16(out, 0), put16(out, 1), put16(out, static_cast<std::uint32_t>(entries.size()));
  std::uint32_t at = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    out += char(e.width), out += char(e.width), out += std::string(6, '\0');
    put32(out, static_cast<std::uint32_t>(e.image.size())), put32(out, at);
    at += static_cast<std::uint32_t>(e.image.size());
  }
  for (const Entry& e : entries) out += e.image;
  return out;
}

// An icon file that passes the check: 16 wide, 32 wide and a PNG 256 wide.
inline const std::string kGood = ico({{16, kPng}, {32, "BMP-ish"}, {0, kPng}});

}  // namespace pexa_store::settings::testing

#include "store/caches/base64.hpp"

#include <array>
#include <cstdint>

namespace pexa_store::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr unsigned char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = at(i) << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

// Every quad but the last is decoded plainly (a "=" there is an invalid symbol); the last one,
// which may be short or padded, is checked for padding placement, canonical padding and stray
// low bits. A single trailing byte outside the alphabet is reported before anything else.
pexa_core::Result<std::string, std::string> decode(std::string_view text) {
  using pexa_core::err;
  const std::size_t len = text.size();
  const std::size_t rem = len % 4;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };

  if (rem == 1) {
    const unsigned char last = byte(len - 1);
    if (last != kPad && kTable[last] == kInvalid) return err(invalid_symbol(last, len - 1));
  }
  std::size_t body = len - rem;
  if (rem == 0) body = len >= 4 ? len - 4 : 0;

  std::string out;
  out.reserve(len / 4 * 3 + 3);
  for (std::size_t q = 0; q < body; q += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = q; k < q + 4; ++k) {
      const std::uint8_t v = kTable[byte(k)];
      if (v == kInvalid) return err(invalid_symbol(byte(k), k));
      n = n << 6 | v;
    }
    out += static_cast<char>(n >> 16 & 0xFF);
    out += static_cast<char>(n >> 8 & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }

  std::uint8_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = body; k < len; ++k) {
    const unsigned char b = byte(k);
    const std::size_t index = k - body;
    if (b == kPad) {
      if (index < 2) return err(invalid_symbol(b, k));
      if (pads == 0) first_pad = index;
      ++pads;
      continue;
    }
    if (pads > 0) return err(invalid_symbol(kPad, body + first_pad));
    const std::uint8_t v = kTable[b];
    if (v == kInvalid) return err(invalid_symbol(b, k));
    last_symbol = b;
    morsels[count++] = v;
  }
  if (len != 0 && count < 2) return err("Invalid input length: " + std::to_string(body + count));
  if ((pads + count) % 4 != 0) return err(std::string("Invalid padding"));

  const std::size_t whole = count * 6 / 8;
  const std::uint32_t n = static_cast<std::uint32_t>(morsels[0]) << 26 | static_cast<std::uint32_t>(morsels[1]) << 20 |
                          static_cast<std::uint32_t>(morsels[2]) << 14 | static_cast<std::uint32_t>(morsels[3]) << 8;
  const std::uint32_t stray = whole >= 4 ? 0 : (~std::uint32_t{0} >> (whole * 8));
  if ((n & stray) != 0) {
    return err("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
               std::to_string(body + count - 1) + ".");
  }
  for (std::size_t k = 0; k < whole; ++k) out += static_cast<char>(n >> (24 - 8 * k) & 0xFF);
  return out;
}

}  // namespace pexa_store::base64

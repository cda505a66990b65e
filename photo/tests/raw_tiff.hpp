#pragma once
// Hand-laid little-endian TIFF files for tests of raw structures: IFD0 at offset 8 with a known
// number of entries, then blobs and further IFDs appended one after another.
#include <cstdint>
#include <string>
#include <vector>

#include "photo/tests/synth.hpp"

namespace pexa_photo::synth {

struct Word {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t word = 0;  // the value itself (up to 4 bytes) or the offset of the values
};

class RawTiff {
 public:
  explicit RawTiff(std::size_t ifd0_entries) : start_(8 + 2 + 12 * ifd0_entries + 4) {}

  std::uint32_t add(const std::string& blob) {
    const auto at = static_cast<std::uint32_t>(start_ + tail_.size());
    tail_ += blob;
    return at;
  }
  static std::string ifd_bytes(const std::vector<Word>& entries, std::uint32_t next) {
    std::string s = put16(static_cast<std::uint16_t>(entries.size()), true);
    for (const Word& w : entries) s += put16(w.tag, true) + put16(w.type, true) + put32(w.count, true) + put32(w.word, true);
    return s + put32(next, true);
  }
  std::uint32_t add_ifd(const std::vector<Word>& entries, std::uint32_t next = 0) { return add(ifd_bytes(entries, next)); }
  std::string finish(const std::vector<Word>& ifd0, std::uint32_t next = 0) const {
    return std::string("II*\0\x08\0\0\0", 8) + ifd_bytes(ifd0, next) + tail_;
  }

 private:
  std::size_t start_;
  std::string tail_;
};

// A JPEG of about `size` bytes with the given frame marker (padding in a COM segment).
inline std::string sized_jpeg(std::size_t size, std::uint8_t sof = 0xC0) {
  std::string body = jpeg("", sof);
  if (size > body.size() + 4) {
    std::string pad;
    std::size_t left = size - body.size();
    while (left > 4) {
      const std::size_t n = std::min<std::size_t>(left - 4, 65'000);
      pad += segment(0xFE, std::string(n, 'p'));
      left -= n + 4;
    }
    body = std::string("\xFF\xD8") + pad + body.substr(2);
  }
  return body;
}

}  // namespace pexa_photo::synth

#include "photo/image_key.hpp"

#include <algorithm>
#include <array>

namespace pexa_photo {

using pexa_core::crypto::Sha256Stream;

namespace {

void feed_u64(Sha256Stream& h, std::uint64_t v) {
  std::array<char, 8> b{};
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  h.update(std::string_view(b.data(), b.size()));
}

}  // namespace

std::string_view image_suffix(ImageKind kind) {
  switch (kind) {
    case ImageKind::Tile: return ".tile.jpg";
    case ImageKind::Thumbnail: return ".jpg";
    case ImageKind::Large: return ".large.jpg";
  }
  return ".jpg";
}

std::uint32_t image_edge(ImageKind kind) {
  switch (kind) {
    case ImageKind::Tile: return 160;
    case ImageKind::Thumbnail: return 512;
    case ImageKind::Large: return 2048;
  }
  return 160;
}

ImageKeyChars image_key_chars(const pexa_store::scan::PhotoRow& row) {
  Sha256Stream h;
  const std::string_view id = row.physical_id ? *row.physical_id : row.id;
  // The id, a zero, the size, a zero and the time; a usual id's bytes go to the hash in one piece.
  std::array<char, 256> bytes;
  if (id.size() + 18 <= bytes.size()) {
    char* at = std::copy(id.begin(), id.end(), bytes.begin());
    *at++ = '\0';
    for (std::size_t i = 0; i < 8; ++i) *at++ = static_cast<char>((row.size >> (8 * i)) & 0xFF);
    *at++ = '\0';
    const auto mtime = static_cast<std::uint64_t>(row.mtime_ms);
    for (std::size_t i = 0; i < 8; ++i) *at++ = static_cast<char>((mtime >> (8 * i)) & 0xFF);
    h.update(std::string_view(bytes.data(), static_cast<std::size_t>(at - bytes.data())));
  } else {
    h.update(id);
    h.update(std::string_view("\0", 1));
    feed_u64(h, row.size);
    h.update(std::string_view("\0", 1));
    feed_u64(h, static_cast<std::uint64_t>(row.mtime_ms));
  }
  if (row.stamp) row.stamp->digest(h);
  const auto digest = h.finish();
  static constexpr char hex[] = "0123456789abcdef";
  ImageKeyChars key;
  for (std::size_t i = 0; i < 16; ++i) {
    key[2 * i] = hex[digest[i] >> 4];
    key[2 * i + 1] = hex[digest[i] & 0xF];
  }
  return key;
}

std::string image_key(const pexa_store::scan::PhotoRow& row) {
  const auto key = image_key_chars(row);
  return std::string(key.data(), key.size());
}

bool is_image_key(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string image_url(std::string_view base, std::int64_t job, std::string_view key, ImageKind kind) {
  std::string url(base);
  url += '/';
  url += std::to_string(job);
  url += '/';
  url += key;
  url += image_suffix(kind);
  return url;
}

}  // namespace pexa_photo

// Decoding and image cutting from any bytes: the first byte picks the operation and its
// orientation; images are written into one temporary folder per process.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "photo/thumbs.hpp"
#include "platform/file.hpp"

namespace {

// Made at the first image written and removed with what is in it when the process ends.
struct Folder {
  std::filesystem::path dir;
  Folder() {
    auto made = pexa_platform::create_temp_directory("pexa-fuzz-thumbs-");
    if (made) dir = *made;
  }
  ~Folder() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

std::filesystem::path folder() {
  static const Folder made;
  return made.dir.empty() ? std::filesystem::temp_directory_path() : made.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace t = pexa_photo::thumbs;
  const std::uint8_t op = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto orientation = static_cast<std::uint8_t>(op >> 4);
  switch (op % 4) {
    case 0: (void)t::decode_jpeg(bytes, 1, 8, t::PixelFormat::Rgb); break;
    case 1: (void)t::decode_jpeg(bytes, 3, 8, t::PixelFormat::Gray); break;
    case 2: (void)t::make_thumbnail(bytes, orientation, folder() / "k.tile.jpg", pexa_photo::ImageKind::Tile); break;
    case 3: (void)t::tile_from_header(bytes, orientation, folder() / "k.tile.jpg"); break;
  }
  return 0;
}

#pragma once
// The photo reader: every read, decode and image cut of a photo file goes through this table of
// operations, in slot order (slot 1, walking a bound folder, is added by the scan's own reader
// above this library). One stateless object serves the whole program; every operation may be
// called from several threads at once and opens and closes what it reads itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/photo.hpp"
#include "photo/header.hpp"
#include "photo/preview.hpp"
#include "photo/screen.hpp"
#include "photo/thumbs.hpp"

namespace pexa_photo {

class PhotoReader {
 public:
  using Path = std::filesystem::path;
  using Container = pexa_core::photo::Container;

  virtual ~PhotoReader() = default;
  // 2. Capture metadata, or why the file has none.
  virtual pexa_core::photo::MetaResult read_meta(const Path& path, Container kind) const = 0;
  // 3. The camera's own thumbnail, none, or a fault.
  virtual preview::Answer<std::optional<std::string>> header_thumbnail(const Path& path, Container kind) const = 0;
  // 4. The JPEG or PNG bytes an image is made from.
  virtual preview::Answer<std::string> large_source(const Path& path, Container kind) const = 0;
  // 5. An image of the kind cut from a large source.
  virtual thumbs::Done make_thumbnail(std::string_view bytes, std::uint8_t orientation, const Path& target,
                                      ImageKind kind) const = 0;
  // 6. The tile from the header thumbnail.
  virtual thumbs::Done tile_from_header(std::string_view jpeg, std::uint8_t orientation, const Path& target) const = 0;
  // 7. The quick clock-screen reading.
  virtual std::optional<screen::ScreenReading> decode_screen(std::string_view bytes) const = 0;
  // 8. The harder clock-screen reading.
  virtual std::optional<screen::ScreenReading> decode_screen_hard(std::string_view bytes) const = 0;
  // 9. The header fields where a code can stand.
  virtual pexa_core::Result<header::HeaderRead, std::string> read_header(const Path& path, Container kind) const = 0;
};

// The reader over the disk: each operation forwards to the module that does the work.
class DiskPhotoReader final : public PhotoReader {
 public:
  pexa_core::photo::MetaResult read_meta(const Path& path, Container kind) const override;
  preview::Answer<std::optional<std::string>> header_thumbnail(const Path& path, Container kind) const override;
  preview::Answer<std::string> large_source(const Path& path, Container kind) const override;
  thumbs::Done make_thumbnail(std::string_view bytes, std::uint8_t orientation, const Path& target,
                              ImageKind kind) const override;
  thumbs::Done tile_from_header(std::string_view jpeg, std::uint8_t orientation, const Path& target) const override;
  std::optional<screen::ScreenReading> decode_screen(std::string_view bytes) const override;
  std::optional<screen::ScreenReading> decode_screen_hard(std::string_view bytes) const override;
  pexa_core::Result<header::HeaderRead, std::string> read_header(const Path& path, Container kind) const override;
};

}  // namespace pexa_photo

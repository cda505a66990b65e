#include "photo/reader.hpp"

#include "photo/exif.hpp"
#include "photo/whole.hpp"

namespace pexa_photo {

// A JPEG whose facts read but whose picture is damaged is no photo to file: it is told as a file
// that could not be read, with what is wrong with it.
pexa_core::photo::MetaResult DiskPhotoReader::read_meta(const Path& path, Container kind) const {
  // The facts and the check of the picture read the one open file.
  auto src = Source::open(path);
  if (!src) return pexa_core::err(pexa_core::photo::Unreadable::io(src.error().text));
  auto meta = exif::meta_of(*src, kind);
  if (meta.ok() && kind == Container::Jpeg)
    if (auto damage = whole::jpeg_damage(*src)) return pexa_core::err(std::move(*damage));
  return meta;
}

preview::Answer<std::optional<std::string>> DiskPhotoReader::header_thumbnail(const Path& path, Container kind) const {
  return preview::header_thumbnail(path, kind);
}

preview::Answer<std::string> DiskPhotoReader::large_source(const Path& path, Container kind) const {
  return preview::large_source(path, kind);
}

thumbs::Done DiskPhotoReader::make_thumbnail(std::string_view bytes, std::uint8_t orientation, const Path& target,
                                             ImageKind kind) const {
  return thumbs::make_thumbnail(bytes, orientation, target, kind);
}

thumbs::Done DiskPhotoReader::tile_from_header(std::string_view jpeg, std::uint8_t orientation,
                                               const Path& target) const {
  return thumbs::tile_from_header(jpeg, orientation, target);
}

std::optional<screen::ScreenReading> DiskPhotoReader::decode_screen(std::string_view bytes) const {
  return screen::decode_screen(bytes);
}

std::optional<screen::ScreenReading> DiskPhotoReader::decode_screen_hard(std::string_view bytes) const {
  return screen::decode_screen_hard(bytes);
}

pexa_core::Result<header::HeaderRead, std::string> DiskPhotoReader::read_header(const Path& path,
                                                                                Container kind) const {
  return header::read_header(path, kind);
}

}  // namespace pexa_photo

#pragma once
// The image key of a photo index row and its image addresses, under the scan's
// names. They are worked out in the photo library, which makes and serves the images.
#include "photo/image_key.hpp"

namespace pexa_scan {

using pexa_photo::ImageKind;

inline std::string thumb_key(const pexa_store::scan::PhotoRow& row) { return pexa_photo::image_key(row); }
inline pexa_photo::ImageKeyChars thumb_key_chars(const pexa_store::scan::PhotoRow& row) {
  return pexa_photo::image_key_chars(row);
}

inline std::string thumb_url(std::string_view base, std::int64_t job, std::string_view key, ImageKind kind) {
  return pexa_photo::image_url(base, job, key, kind);
}

// The address under which the page loads the images: "http://pexa-thumb.localhost".
inline const std::string kThumbBase = "http://" + std::string(pexa_photo::THUMB_SCHEME) + ".localhost";

}  // namespace pexa_scan

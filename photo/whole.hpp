#pragma once
// Whether a JPEG's picture is all there, for a file whose capture facts did read: its marker
// segments walk from the start of the image to a start of scan, and an end-of-image marker
// follows the scan's data. A file copied off a card that broke, or one whose copy stopped, reads
// its header like a whole photo; this is what tells it apart without decoding the picture.
#include <optional>

#include "core/photo.hpp"
#include "photo/source.hpp"

namespace pexa_photo::whole {

// WouldNotDecode where the segments break off before a scan (a byte where a marker belongs, a
// length below 2, a second start or an end of image); CutShort where the file ends inside the
// segments, or no end-of-image marker stands in the last 64 KiB after the scan began. None for
// a whole picture, and none where the system refuses a read (the reading that found the facts
// stands).
std::optional<pexa_core::photo::Unreadable> jpeg_damage(const Source& src);

}  // namespace pexa_photo::whole

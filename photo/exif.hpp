#pragma once
// Capture metadata of a photo file, read by our own EXIF and TIFF reader.
//
// Roads by container kind: jpeg and tiff through container recognition (TIFF, JPEG, PNG, HEIF,
// WebP, from the first 4,096 bytes) and a strict TIFF parse; cr3 through the CR3 box walk (its
// CMT1 and CMT2 blocks); png through the PNG chunk walk with its XMP fallback (photo/png.hpp).
// All roads gather the same seven fields and build the same PhotoMeta. Maker notes are never
// read; no time offset of the file is applied.
//
// Failure texts of the reader (they reach the photo index as details):
//   recognition   "Unknown image format"
//   JPEG          "Not a JPEG file", "Unexpected SOI", "Invalid segment length", "Broken JPEG file"
//   PNG           "Not a PNG file", "Invalid chunk length", "Broken PNG file"
//   HEIF          "Broken HEIF file", "Box too small", "Invalid box size",
//                 "Invalid Exif header offset", "ExifDataBlock too small"
//   WebP          "Not a WebP file", "Broken WebP file", "Invalid header file size",
//                 "Chunk overflowing parent"
//   TIFF          "Truncated TIFF header"     fewer than 8 bytes
//                 "Invalid TIFF byte order"   neither "II" nor "MM"
//                 "Invalid forty two"         the magic number is not 42
//                 "Truncated IFD count"       the 2-byte entry count lies past the block
//                 "Truncated IFD"             the entries lie past the block
//                 "Truncated next IFD offset" the 4-byte next offset lies past the block
//                 "Truncated field value"     a value (count × unit size) lies past the block
//                 "Invalid pointer"           an Exif, GPS or Interoperability pointer that is
//                                             not one LONG (or IFD) value
//                 "Unexpected next IFD"       an Exif, GPS or Interoperability IFD whose next
//                                             offset is not 0
//                 "Limit the IFD count to 8"  a ninth IFD in the chain (this also ends loops)
// TIFF files are parsed through bounded reads, never read whole; only the values of the seven
// gathered tags are read (a text at most 65,536 bytes).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/photo.hpp"
#include "photo/source.hpp"

namespace pexa_photo::exif {

using pexa_core::photo::Container;
using pexa_core::photo::MetaResult;
using pexa_core::photo::PhotoMeta;
using pexa_core::photo::Unreadable;

// A failure of the EXIF and TIFF reader.
struct ReaderError {
  enum class Kind : std::uint8_t { Io, NotFound, Format };
  Kind kind = Kind::Format;
  std::string message;
};

// The raw capture fields, each absent until a field gives it.
struct CaptureFields {
  std::optional<std::string> date_time_original;  // 0x9003, raw bytes, untrimmed
  std::optional<std::string> sub_sec;             // 0x9291, raw bytes, untrimmed
  std::optional<std::string> model;               // 0x0110, UTF-8, trimmed
  std::optional<std::string> serial;              // 0xA431, UTF-8, trimmed
  std::optional<std::uint32_t> orientation;       // 0x0112
  std::optional<std::uint32_t> width;             // 0xA002
  std::optional<std::uint32_t> height;            // 0xA003
};

// Parses the TIFF block lying at [base, base + length) of `src` strictly and gathers into
// `fields` what its IFD0 and Exif IFD give (the first field that gives a value wins per tag).
std::optional<ReaderError> gather_tiff(const Source& src, std::uint64_t base, std::uint64_t length,
                                       CaptureFields& fields);

// Builds the PhotoMeta from gathered fields (NoDateTimeOriginal, UndecodableStamp).
MetaResult parse_date_time(const CaptureFields& fields);

Unreadable error_detail(const ReaderError& e);

// Reads a photo file's capture metadata by the road of its container kind.
MetaResult read_meta(const std::filesystem::path& path, Container kind);
// The same over an open source.
MetaResult meta_of(const Source& src, Container kind);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (negative before).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);

}  // namespace pexa_photo::exif

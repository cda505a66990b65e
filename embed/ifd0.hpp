#pragma once
// Byte-exact JPEG and TIFF handling beneath every code write and read: the marker-segment walk,
// the EXIF segment and its TIFF body, IFD entries and their value places, the IFD0 Copyright
// reader and writer, and the digests the ledger keeps. Pure functions of bytes in memory, except
// `fingerprint` (a file's modification time).
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "embed/find.hpp"
#include "store/ledger/rows.hpp"

namespace pexa_embed {

// The failure of the photo-code readers and writers.
enum class EmbedFault : std::uint8_t {
  NotJpeg,
  TruncatedJpeg,
  MalformedExif,
  SegmentTooLarge,
  ValueNotAscii,
  ValueHoldsNul,
  FieldUnknown,
  CodeUncut,
  Unchecked,
  MalformedPng,
};
std::string_view fault_text(EmbedFault fault);

template <class T>
using Embed = pexa_core::Result<T, EmbedFault>;

// One buffer holding the parts in order.
std::string concat_parts(std::initializer_list<std::string_view> parts);

}  // namespace pexa_embed

namespace pexa_embed::ifd0 {

using pexa_store::ledger::Fingerprint;

inline constexpr std::uint16_t kCopyright = 0x8298;
inline constexpr std::uint16_t kExifIfd = 0x8769;
inline constexpr std::uint16_t kGpsIfd = 0x8825;
inline constexpr std::uint16_t kInteropIfd = 0xA005;
inline constexpr std::uint16_t kMakerNote = 0x927C;
inline constexpr std::uint16_t kUserComment = 0x9286;
inline constexpr std::uint16_t kTag2043 = 0x2043;

struct JpegSegment {
  std::uint64_t start = 0;  // the 0xFF of its marker
  std::uint64_t end = 0;    // just past the segment
  std::uint8_t marker = 0;
};
struct Segments {
  std::vector<JpegSegment> list;
  std::uint64_t sos = 0;  // the 0xFF of FF DA
};
Embed<Segments> jpeg_segments(std::string_view bytes);

// The first APP1 whose payload begins "Exif\0\0" (and is longer than 5 bytes).
std::optional<JpegSegment> exif_segment(std::string_view bytes, const Segments& segments);

struct TiffView {
  std::string_view body;
  std::uint32_t ifd0 = 0;
  bool little = true;
};
Embed<TiffView> tiff_view(std::string_view body);

struct IfdEntry {
  std::uint64_t position = 0;
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;  // the value field read in body order (an offset when the value is larger)
};
struct Ifd {
  std::vector<IfdEntry> entries;
  std::uint32_t next = 0;
};
Embed<Ifd> read_ifd(const TiffView& view, std::uint64_t offset);

// Bytes per unit of a TIFF type; 0 for an unknown type.
std::uint64_t type_size(std::uint16_t type);

struct ValuePlace {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string bytes;
  std::uint16_t type = 0;
  bool little = true;
};
Embed<ValuePlace> value_place(const TiffView& view, const IfdEntry& entry, std::uint64_t base);

struct Places {
  std::optional<ValuePlace> copyright;
  std::optional<ValuePlace> user_comment;
  std::optional<ValuePlace> maker_note;
  std::vector<ValuePlace> tag_2043;
};
// None: the bytes have no EXIF segment. Ranges are in the coordinates of `bytes`.
Embed<std::optional<Places>> read_places(std::string_view bytes);
// The IFD0 Copyright's place alone; none without an EXIF segment or a Copyright entry.
Embed<std::optional<ValuePlace>> copyright_place(std::string_view bytes);
// The IFD0 Copyright text (ASCII only; up to its first NUL, invalid UTF-8 replaced).
Embed<std::optional<std::string>> read_copyright(std::string_view bytes);

// SHA-256 of the parts as one message, 64 lower-case hex digits.
std::string sha256_parts(std::initializer_list<std::string_view> parts);
// The same fed piece by piece.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  void update(std::string_view bytes);
  std::string hex();

 private:
  void* ctx_;
};
// SHA-256 over every code (byte order) as its 8-byte big-endian length then its bytes.
std::string codes_digest(const carried::CodeSet& codes);
// The sample digest of a file's image data: its length (8 bytes big-endian), its first and its
// last min(n, 65536) bytes.
std::string sample_digest(std::string_view image_data);

// The fingerprint of bytes just written at `path`: their digest and size, the file's mtime.
pexa_platform::Io<Fingerprint> fingerprint(const std::filesystem::path& path, std::string_view bytes);

// Writes `text` as the IFD0 Copyright (in place where safe, else in a rebuilt IFD0, else in a
// fresh EXIF segment), clearing the old value's codes spelled under `prefix`.
Embed<std::string> write_copyright(std::string_view bytes, std::string_view text, std::string_view prefix);
// Checks the text (no NUL, ASCII only), writes the Copyright, then the XMP and IPTC mirrors.
Embed<std::string> write_codes_jpeg(std::string_view bytes, std::string_view text, std::string_view prefix);

}  // namespace pexa_embed::ifd0

#pragma once
// The JPEG images cameras store inside photo files, and the ISO-BMFF (CR3) box structure that
// the metadata and header readers share.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/photo.hpp"

#include "photo/source.hpp"

namespace pexa_photo::preview {

// Why no preview: NoEmbeddedJpeg (no text), Container or Io (with a text).
struct PreviewFault {
  enum class Kind : std::uint8_t { NoEmbeddedJpeg, Container, Io };
  Kind kind = Kind::NoEmbeddedJpeg;
  std::string text;

  static PreviewFault from(ReadFault f) {
    return {f.kind == ReadFault::Kind::Io ? Kind::Io : Kind::Container, std::move(f.text)};
  }
  // NoEmbeddedJpeg, Container("…") or Io("…"), the text a JSON string with backslash escapes.
  std::string display() const;
  friend bool operator==(const PreviewFault&, const PreviewFault&) = default;
};

template <class T>
using Answer = pexa_core::Result<T, PreviewFault>;

// One ISO-BMFF box: its start, where its payload starts (after a uuid box's user type), its end.
struct Box {
  std::uint64_t start = 0;
  std::uint64_t payload = 0;
  std::uint64_t end = 0;
  std::array<char, 4> type{};
  std::array<std::uint8_t, 16> user_type{};
  bool is(const char (&t)[5]) const { return std::equal(type.begin(), type.end(), t); }
};

// Visits the boxes from `start` to `end` in order, keeping none; stops at the first fault
// ("box {type} at {start} runs past its parent") or the first fault `visit` answers. Fewer than
// 8 bytes left end the listing quietly.
std::optional<PreviewFault> each_box(const Source& src, std::uint64_t start, std::uint64_t end,
                                     const std::function<std::optional<PreviewFault>(const Box&)>& visit);

// ---- TIFF structure, over a file or a block in memory alike ----

struct TiffHeader {
  bool little = true;
  std::uint32_t first_ifd = 0;
};

// One IFD entry, its value word exactly as stored.
struct IfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::array<char, 4> word{};
};

struct Ifd {
  std::vector<IfdEntry> entries;
  std::uint32_t next = 0;
};

// The 8-byte header at 0: "II" 2A 00 or "MM" 00 2A, else "not a TIFF".
Answer<TiffHeader> tiff_header(const Source& src);
Answer<Ifd> read_ifd(const Source& src, const TiffHeader& h, std::uint64_t offset);
std::uint16_t u16_of(const TiffHeader& h, const char* b);
std::uint32_t u32_of(const TiffHeader& h, const char* b);
// The numbers (SHORT or LONG, widened) of the first entry with the tag; absent for another type.
Answer<std::optional<std::vector<std::uint32_t>>> tag_numbers(const Source& src, const TiffHeader& h, const Ifd& ifd,
                                                              std::uint16_t tag);
// The JPEG that JPEGInterchangeFormat/Length point at, when it begins FF D8.
Answer<std::optional<std::string>> ifd_jpeg(const Source& src, const TiffHeader& h, const Ifd& ifd);
// The IFD's single strip when it is a JPEG with a baseline, extended or progressive frame.
Answer<std::optional<std::string>> strip_jpeg(const Source& src, const TiffHeader& h, const Ifd& ifd);
bool has_supported_frame(std::string_view jpeg);

// The camera's own small thumbnail (EXIF IFD1, or a CR3's THMB); none for a PNG.
Answer<std::optional<std::string>> header_thumbnail(const std::filesystem::path& path,
                                                    pexa_core::photo::Container kind);
// The bytes a large image is made from: the file itself for JPEG and PNG, the embedded preview
// of a raw file (NoEmbeddedJpeg without one).
Answer<std::string> large_source(const std::filesystem::path& path, pexa_core::photo::Container kind);

// The same over an open source.
Answer<std::optional<std::string>> thumbnail_of(const Source& src, pexa_core::photo::Container kind);
Answer<std::string> large_source_of(const Source& src, pexa_core::photo::Container kind);

// The CR3 file's metadata blocks and JPEGs, each absent when not found.
struct Cr3Parts {
  std::optional<std::string> cmt1;  // TIFF block holding IFD0
  std::optional<std::string> cmt2;  // TIFF block holding the Exif IFD
  std::optional<std::string> thmb;
  std::optional<std::string> prvw;
};

// What a CR3 walk reads: the metadata blocks alone (capture metadata, header codes), with the
// THMB thumbnail, or with the thumbnail and the PRVW preview. A fault of a box it does not read
// never reaches its answer.
enum class Cr3Read : std::uint8_t { Metadata, Thumbnail, Preview };

// Walks a CR3 file: "not a CR3" unless the first box is "ftyp" with major brand "crx ".
Answer<Cr3Parts> cr3_preview(const Source& src, Cr3Read read);

}  // namespace pexa_photo::preview

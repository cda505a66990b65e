#pragma once
// Gathers from a photo file exactly the part where a code can stand, cheaply and with a hard
// size limit, without reading the image data. Recognising codes in it is the code writer's.
//   jpeg  the bytes from FF D8 up to (not including) the first start-of-scan marker
//   png   the signature and every chunk but IDAT and fdAT, whole, through IEND
//   tiff, cr3  the raw code-bearing fields: Copyright (IFD0), UserComment (Exif IFD), and
//         every 0x2043 entry of either
// A JPEG or PNG header is capped at 4,194,304 bytes, the TIFF fields at 65,536 bytes each and
// 4,194,304 bytes in all; over a cap, or in a form the kind does not promise: Nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/photo.hpp"
#include "core/result.hpp"
#include "photo/source.hpp"

namespace pexa_photo::header {

inline constexpr std::size_t kHeaderCap = 4'194'304;

// One entry's value exactly as stored: count × element size bytes, not decoded.
struct RawField {
  std::uint16_t type = 0;
  bool little = true;
  std::string bytes;
  friend bool operator==(const RawField&, const RawField&) = default;
};

struct CodeFields {
  std::optional<RawField> copyright;     // IFD0 only
  std::optional<RawField> user_comment;  // Exif IFD only
  std::vector<RawField> tag_2043;        // IFD0's first, then the Exif IFD's, in entry order
  // Filled by the code writer's own JPEG reading; always empty here.
  std::optional<std::string> extra;
  friend bool operator==(const CodeFields&, const CodeFields&) = default;
};

struct Jpeg {
  std::string bytes;
};
struct Tiff {
  std::optional<CodeFields> fields;  // absent for a CR3 with neither CMT1 nor CMT2
};
struct Png {
  std::string bytes;
};
struct Nothing {};

struct HeaderRead {
  std::variant<Jpeg, Tiff, Png, Nothing> arm;
};

// Appends unless the buffer would then exceed the cap; false (buffer unchanged) when refused.
bool push_capped(std::string& buffer, std::string_view bytes);

// The header of the file, or the system's description of why it could not be opened or read.
pexa_core::Result<HeaderRead, std::string> read_header(const std::filesystem::path& path,
                                                       pexa_core::photo::Container kind);
// The same over an open source.
pexa_core::Result<HeaderRead, std::string> header_of(const Source& src, pexa_core::photo::Container kind);

}  // namespace pexa_photo::header

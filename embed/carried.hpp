#pragma once
// The one judge of which subject codes a photo's metadata carries and whether anything else in
// it spells the code prefix. A file carries a set of codes only when every spelling of the
// prefix in its metadata lies inside a place whose value reads as exactly that set. Pure
// functions of the buffers given (a JPEG header: SOI up to SOS; a PNG: the whole file).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "embed/find.hpp"
#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"

namespace pexa_embed::carried {

struct Carried {
  enum class Kind : std::uint8_t { Unreadable, Nothing, Codes, AnotherCode };
  Kind kind = Kind::Nothing;
  CodeSet codes;
  friend bool operator==(const Carried&, const Carried&) = default;
};

// Where a photo's first header is: kept by the ledger (its bytes), the file's own, or not to be had.
struct HeaderOrigin {
  enum class Kind : std::uint8_t { Kept, Own, Unknown };
  Kind kind = Kind::Unknown;
  std::string kept;  // the kept header's bytes, for Kept
};

struct PlaceReading {
  ValueReading reading;
  std::uint64_t start = 0, end = 0;
};
std::vector<PlaceReading> place_readings(const std::optional<ifd0::Places>& places, std::string_view header,
                                         const mirrors::MirrorPlaces& mirror, std::string_view prefix);

std::set<std::uint64_t> prefix_hits(std::string_view buffer, std::string_view prefix,
                                    const std::vector<mirrors::Range>& packets,
                                    const std::vector<mirrors::ExtendedChunk>& extended);

Carried collect(const std::optional<ifd0::Places>& places, std::string_view header,
                const mirrors::MirrorPlaces& mirror, std::string_view prefix);
Carried read_jpeg(std::string_view header, std::string_view prefix);
Carried carried_by(std::string_view png, std::string_view prefix);

bool spells_prefix_unreadable(std::string_view header, std::string_view prefix);
bool png_spells_prefix_unreadable(std::string_view png, std::string_view prefix);

// 0: clean, 1: something else spells the prefix, 2: the header's segments do not walk.
enum class Check : std::uint8_t { Clean = 0, NotClean = 1, Unreadable = 2 };
Check read_back(std::string_view header, std::string_view prefix, std::string_view text);
Check png_carried(std::string_view png, std::string_view prefix, const std::optional<std::string_view>& text);
Check header_spells_code(std::string_view header, std::string_view prefix);

// A PNG's chunks read for the prefix: every text chunk, profile and stray byte run is searched as
// it is inflated and let go. All inflating in one file shares one 16 MiB budget; a text past it
// counts as undecodable.
struct PngMetadata {
  bool text_spells_prefix = false;
  std::optional<std::string> exif_header;
  std::optional<std::string> xmp;
  bool undecodable = false;
};
std::optional<PngMetadata> png_metadata(std::string_view png, std::string_view prefix);

}  // namespace pexa_embed::carried

#pragma once
// The code's mirrors in a JPEG: the XMP packet's dc:rights x-default value and the IPTC-NAA
// dataset 2:116 in a Photoshop APP13 segment. Mirrors are rewritten only where they already
// exist; XMP packets keep their length through their padding. Textual XML handling, no parser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embed/ifd0.hpp"

namespace pexa_embed::mirrors {

enum class Kind : std::uint8_t { Iptc, Xmp };

using Range = std::pair<std::uint64_t, std::uint64_t>;

inline constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view kExtendedXmpId{"http://ns.adobe.com/xmp/extension/\0", 35};
inline constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

struct ExtendedChunk {
  std::string guid;
  Range data;
  std::uint32_t offset = 0;
};
struct XmpPackets {
  std::vector<Range> packets;
  std::vector<ExtendedChunk> extended;
};
XmpPackets xmp_packets(std::string_view header, const ifd0::Segments& segments);

struct IrbResource {
  std::uint64_t start = 0, end = 0, size_field = 0, data_start = 0, data_end = 0;
  std::uint16_t id = 0;
};
std::vector<IrbResource> irb_resources(std::string_view payload);

struct IptcDataset {
  std::uint64_t start = 0, end = 0, data_start = 0, data_end = 0;
  std::uint8_t record = 0, dataset = 0;
};
Embed<std::vector<IptcDataset>> iptc_datasets(std::string_view record);

std::optional<std::string_view> prefix_for_namespace(std::string_view packet, std::string_view ns);
std::optional<Range> rights_value_range(std::string_view packet);
std::optional<std::string> rewrite_packet(std::string_view packet, std::string_view text);
std::string unescape_xml(std::string_view bytes);
std::optional<std::string> mirror_png(std::string_view packet);

Embed<std::string> write_jpeg_xmp(std::string_view bytes, std::string_view text, std::initializer_list<Kind> kinds);

struct MirrorTexts {
  std::optional<std::string> iptc;
  std::optional<std::string> xmp;
};
Embed<MirrorTexts> mirror_jpeg(std::string_view bytes);

struct MirrorPlaces {
  std::optional<Range> iptc;
  XmpPackets packets;
  std::optional<Range> rights;
};
Embed<MirrorPlaces> mirror_places_jpeg(std::string_view header);

}  // namespace pexa_embed::mirrors

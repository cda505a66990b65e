// The small text readers of photo files and the scan directory: iTXt splits, zlib measures,
// XMP properties and stamps, and the source versions file with its stamps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "photo/png.hpp"
#include "photo/xmp.hpp"
#include "store/scan/source_versions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto f = pexa_photo::png::itxt_fields(in)) (void)pexa_photo::png::zlib_stream_end(f->text);
  const auto [whole, length] = pexa_photo::png::zlib_stream_end(in);
  if (whole && length > in.size()) __builtin_trap();
  (void)pexa_photo::xmp::xmp_property(in, pexa_photo::xmp::kExifNs, "DateTimeOriginal");
  (void)pexa_photo::xmp::convert_stamp(in);
  (void)pexa_photo::xmp::unescape_xml(in);
  if (auto map = pexa_store::scan::parse_source_versions(in)) {
    const auto again = pexa_store::scan::parse_source_versions(pexa_store::scan::serialize_source_versions(*map));
    if (!again || again->size() != map->size()) __builtin_trap();
  }
  return 0;
}

#pragma once
// The few XMP readings the photo reader needs: a namespace's prefix, one simple property in
// attribute or element form, XML references decoded, and the PNG merge of EXIF and XMP values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/photo.hpp"

namespace pexa_photo::xmp {

inline constexpr std::string_view kExifNs = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view kTiffNs = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view kExifExNs = "http://cipa.jp/exif/1.0/";
inline constexpr std::string_view kAuxNs = "http://ns.adobe.com/exif/1.0/aux/";

// The prefix the first declaration xmlns:P="URI" (or with single quotes) binds to the URI.
std::optional<std::string> prefix_for_namespace(std::string_view packet, std::string_view uri);

// &lt; &gt; &amp; &quot; &apos; &#N; &#xH; decoded (a malformed reference, a surrogate, a value
// above 0x10FFFF or a name over 10 bytes stays as written); invalid UTF-8 becomes U+FFFD.
std::string unescape_xml(std::string_view text);

// One property written as ` P:name="v"` or `<P:name>v</`, decoded; none in any other form.
std::optional<std::string> xmp_property(std::string_view packet, std::string_view uri, std::string_view local);

// An XMP stamp as EXIF's 19-byte form and its fraction digits (see convert_stamp in xmp.cpp).
struct XmpStamp {
  std::string stamp;
  std::optional<std::string> fraction;
};
XmpStamp convert_stamp(std::string_view value);

// The PNG merge: each capture field from the eXIf data where it gives it, else from XMP; the
// size always the IHDR's.
pexa_core::photo::MetaResult meta_from_xmp(const std::optional<std::string>& exif,
                                           const std::optional<std::string>& packet, std::uint32_t width,
                                           std::uint32_t height);

}  // namespace pexa_photo::xmp

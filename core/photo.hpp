#pragma once
// What reading a photo file's capture metadata answers, and the JSON forms shared by the photo
// index rows and the page:
//   Container   "jpeg" | "png" | "tiff" | "cr3", written as the member "container"
//   PhotoMeta   {"model","body","shot_at_ms","subsecond","orientation","width","height"}
//               (width and height written as null when absent, never left out; read absent or
//               null as none)
//   Unreadable  {"why":"no-exif"} | {"why":"no-date-time-original"} | {"why":"undecodable-stamp"}
//               | {"why":"container","detail":…} | {"why":"io","detail":…}
//               | {"why":"would-not-decode"} | {"why":"cut-short"}
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace pexa_core::photo {

// The kind of file a photo is stored as; it chooses the reader.
enum class Container : std::uint8_t { Jpeg, Png, Tiff, Cr3 };

// "jpeg", "png", "tiff", "cr3".
std::string_view container_name(Container c);
json::Read<Container> container_from(const json::Value& v);

// A photo's capture facts. shot_at_ms is the camera's own clock read as if it were UTC.
struct PhotoMeta {
  std::string model;
  std::string body;
  std::int64_t shot_at_ms = 0;
  bool subsecond = false;
  std::uint8_t orientation = 1;  // always 1 to 8
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  friend bool operator==(const PhotoMeta&, const PhotoMeta&) = default;
};

// Why a file gave no capture facts, or gave them from a picture that is damaged: its data stops
// where the next marker should stand (WouldNotDecode), or the file ends before the picture does
// (CutShort). `detail` is used by Container and Io only.
struct Unreadable {
  enum class Why : std::uint8_t { NoExif, NoDateTimeOriginal, UndecodableStamp, Container, Io, WouldNotDecode, CutShort };
  Why why = Why::NoExif;
  std::string detail;

  static Unreadable no_exif() { return {Why::NoExif, {}}; }
  static Unreadable no_date_time_original() { return {Why::NoDateTimeOriginal, {}}; }
  static Unreadable undecodable_stamp() { return {Why::UndecodableStamp, {}}; }
  static Unreadable container(std::string detail) { return {Why::Container, std::move(detail)}; }
  static Unreadable io(std::string detail) { return {Why::Io, std::move(detail)}; }
  static Unreadable would_not_decode() { return {Why::WouldNotDecode, {}}; }
  static Unreadable cut_short() { return {Why::CutShort, {}}; }
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

// For test failure messages: the JSON form.
inline void PrintTo(const Unreadable& u, std::ostream* os);

using MetaResult = Result<PhotoMeta, Unreadable>;

json::Ordered to_json(const PhotoMeta& m);
json::Read<PhotoMeta> photo_meta_from(const json::Value& v);

json::Ordered to_json(const Unreadable& u);
json::Read<Unreadable> unreadable_from(const json::Value& v);

inline void PrintTo(const Unreadable& u, std::ostream* os) { *os << json::compact(to_json(u)); }

}  // namespace pexa_core::photo

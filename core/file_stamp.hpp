#pragma once
// A file's identity stamp: a small value that changes whenever the file's content does. Only the
// content arm is ever made here; the other two are kept exactly as read and written back.
// JSON form (one object, "kind" first when written, members in this order, no spaces):
//   {"kind":"unix","device":u64,"inode":u64,"changed_s":i64,"changed_ns":i64}
//   {"kind":"windows","volume":u64,"file_id":[16 bytes],"changed":i64,"written":i64,"size":u64}
//   {"kind":"content","sha256":[32 bytes]}
// Readers take the members in any order, ignore unknown ones, and refuse a missing or repeated
// member, another kind, a number outside its width or a byte array of the wrong length.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "core/crypto.hpp"
#include "core/json.hpp"

namespace pexa_core::photo {

struct UnixStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
};

struct WindowsStamp {
  std::uint64_t volume = 0;
  std::array<std::uint8_t, 16> file_id{};
  std::int64_t changed = 0;
  std::int64_t written = 0;
  std::uint64_t size = 0;
};

struct ContentStamp {
  std::array<std::uint8_t, 32> sha256{};
};

struct FileStamp {
  std::variant<UnixStamp, WindowsStamp, ContentStamp> arm;

  static FileStamp content(const std::array<std::uint8_t, 32>& digest) { return {ContentStamp{digest}}; }

  // Appends the stamp to a running SHA-256: the kind's word in ASCII, then its members at fixed
  // widths, 8-byte numbers little-endian, with nothing between them ("unix" 36 bytes in all,
  // "windows" 55, "content" 39).
  void digest(crypto::Sha256Stream& hasher) const;

  // Same arm and equal members, except that a Unix stamp's device is not compared.
  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

json::Ordered to_json(const FileStamp& s);
// The compact text of `to_json(s)`, written straight onto `out`.
void write_json(std::string& out, const FileStamp& s);
json::Read<FileStamp> file_stamp_from(const json::Value& v);

// 64 lower-case hexadecimal digits of a digest, in byte order.
std::string digest_text(const std::array<std::uint8_t, 32>& digest);

}  // namespace pexa_core::photo

#pragma once
// What a frame's file hashes to, and the kept form a run record holds per frame key while the
// file's size, last-write time and path stay the same.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "store/ledger/upload_lines.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::Refusal;
using pexa_store::upload_ledger::SizeCrc;

// The bytes an upload sends once the codes are cut out (their size and CRC-32), or why none can be.
using Sent = std::variant<SizeCrc, Refusal>;

struct FileDigest {
  std::string sha256;  // 64 lower-case hex digits of the whole file
  Sent sent;
  SizeCrc original;    // the whole file
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

// File times count 100-nanosecond intervals since 1601-01-01 UTC.
inline constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ULL;

struct KeptDigest {
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;  // file time
  FileDigest digest;
  friend bool operator==(const KeptDigest&, const KeptDigest&) = default;
};

using KeptDigests = std::map<std::string, KeptDigest>;

}  // namespace pexa_upload::engine

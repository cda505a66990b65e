#pragma once
// Bounded reads over a photo file or a block in memory. Every read names an offset and a length
// that are checked against the source's length before a byte is read, and no single read
// exceeds 64 MiB, so a hostile size field can neither read past the end nor exhaust memory.
// A file is opened without waiting and only when it is a regular file (a FIFO named x.jpg
// answers Io "not a regular file" at once). One source belongs to one thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/file.hpp"

namespace pexa_photo {

inline constexpr std::uint64_t kMaxRead = 67'108'864;

// Why a bounded read gave no bytes: the structure asked for bytes that are not there (Container,
// with the texts below), or the system refused (Io, with its description).
struct ReadFault {
  enum class Kind : std::uint8_t { Container, Io };
  Kind kind = Kind::Container;
  std::string text;
  friend bool operator==(const ReadFault&, const ReadFault&) = default;
};

template <class T>
using Read = pexa_core::Result<T, ReadFault>;

class Source {
 public:
  // Opens a photo file for reading and measures its length once.
  static Read<Source> open(const std::filesystem::path& path);
  // A source over bytes the caller keeps alive while the source is used.
  static Source of(std::string_view block);
  // The same over two blocks read as one, the second after the first (never joined in memory).
  static Source of(std::string_view block, std::string_view rest);

  std::uint64_t size() const { return size_; }
  bool in_memory() const { return !file_.is_open(); }

  // Exactly `length` bytes at `offset`:
  //   past the end                  → Container "{length} bytes at {offset} run past the file"
  //   more than 64 MiB              → Container "{length} bytes at {offset} is too large"
  //   a failed system read          → Io
  Read<std::string> read_at(std::uint64_t offset, std::uint64_t length) const;
  // The same checks, without the bytes; true when the range lies inside the source.
  bool holds(std::uint64_t offset, std::uint64_t length) const;
  // Up to `length` bytes at `offset` (fewer at the end; `length` at most 64 MiB).
  Read<std::string> read_some(std::uint64_t offset, std::uint64_t length) const;

 private:
  pexa_platform::File file_;
  std::string_view block_, rest_;
  std::uint64_t size_ = 0;
};

// Sequential reads through an 8 KiB buffer; skips within the buffer move in it, longer ones
// only move the position.
class Sequential {
 public:
  enum class Got : std::uint8_t { Ok, End, Failed };

  explicit Sequential(const Source& src) : src_(src) {}
  std::uint64_t pos() const { return pos_; }
  void seek(std::uint64_t to);
  // Appends exactly n bytes to `out`; End when the file ends first, Failed (see `failure`) when
  // the system refuses.
  Got read(std::uint64_t n, std::string& out);
  Got byte(std::uint8_t& b);
  // Moves n bytes on; false when that passes the end of the file.
  bool skip(std::uint64_t n);
  const std::string& failure() const { return failure_; }

 private:
  const Source& src_;
  std::string buf_;
  std::size_t at_ = 0;
  std::uint64_t pos_ = 0;
  std::string failure_;
};

ReadFault io_fault(const std::error_code& e);
ReadFault container_fault(std::string text);

// Big- and little-endian numbers from bytes (the caller guarantees the length).
std::uint16_t be16(std::string_view b, std::size_t at);
std::uint32_t be32(std::string_view b, std::size_t at);
std::uint64_t be64(std::string_view b, std::size_t at);
std::uint16_t le16(std::string_view b, std::size_t at);
std::uint32_t le32(std::string_view b, std::size_t at);

}  // namespace pexa_photo

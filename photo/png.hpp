#pragma once
// PNG pieces of the photo reader: exact chunk reads through a buffer, the measure of a zlib
// stream inside a chunk, the split of an iTXt chunk, and the PNG road of the metadata reader
// (IHDR size, first eXIf, first usable XMP packet, merged field by field).
//
// Failure texts of the PNG road: "not a PNG", "the first chunk is not IHDR", "a short IHDR",
// "a chunk is longer than the file"; with neither eXIf nor XMP: NoExif.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/photo.hpp"
#include "photo/preview.hpp"
#include "photo/source.hpp"

namespace pexa_photo::png {

inline constexpr std::uint64_t kMaxChunkData = 16'777'216;
inline constexpr std::uint64_t kMaxInflated = 16'777'216;

// Sequential reads of a file through an 8 KiB buffer; skips within the buffer move in it.
class ChunkReader {
 public:
  explicit ChunkReader(const Source& src) : in_(src) {}
  // Exactly n bytes: Container "a chunk is longer than the file" when the file ends first.
  preview::Answer<std::string> read_chunk_data(std::uint64_t n);
  // Moves n bytes on; past the end is the same failure.
  std::optional<preview::PreviewFault> skip(std::uint64_t n);

 private:
  Sequential in_;
};

// Whether `bytes` begin with a whole zlib stream that inflates within 16 MiB, and its length.
std::pair<bool, std::size_t> zlib_stream_end(std::string_view bytes);

// The inflated text of a whole zlib stream, none when it fails or exceeds `limit` bytes.
std::optional<std::string> inflate_limited(std::string_view bytes, std::uint64_t limit = kMaxInflated);

// An iTXt chunk's data split: keyword, compression flag and method, the language tag and
// translated keyword (each with its NUL) as one raw range, and the text. None when a NUL is
// missing, fewer than three bytes follow the keyword's NUL, or the compression is neither flag 0
// nor flag 1 with method 0.
struct ItxtFields {
  std::string_view keyword;
  std::uint8_t flag = 0;
  std::uint8_t method = 0;
  std::string_view language_and_translated;
  std::string_view language;
  std::string_view translated;
  std::string_view text;
};
std::optional<ItxtFields> itxt_fields(std::string_view data);
// The text an iTXt chunk carries: inflated within 16 MiB for flag 1 (none when that fails), else a copy.
std::optional<std::string> itxt_text(const ItxtFields& fields);

// The PNG road: capture metadata of a file of the png kind.
pexa_core::photo::MetaResult read_png_meta(const std::filesystem::path& path);
pexa_core::photo::MetaResult png_meta_of(const Source& src);

}  // namespace pexa_photo::png

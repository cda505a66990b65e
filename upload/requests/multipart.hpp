#pragma once
// The body of a photo upload: multipart/form-data built by hand and streamed, so a photo file is
// never read whole for sending and the bytes that leave are the bytes its digest promised. The
// text parts come first, the file part last, the closing boundary right after the photo's last
// byte. A file source is hashed as it passes (size, CRC-32, SHA-256); a file that grows past its
// size or ends different from its digest fails the stream with "the file changed" and the closing
// boundary is never yielded, so the platform never receives a complete body for it.
//
// Threading: a stream belongs to one request and is polled from the thread that sends it (the
// transfers client blocks a worker of the network pool, never the async runtime).
#include <array>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/file.hpp"
#include "platform/io.hpp"
#include "provider/albums.hpp"
#include "provider/wire.hpp"
#include "session/transport.hpp"

namespace pexa_upload::multipart {

inline constexpr std::size_t kChunk = 262'144;
inline constexpr std::string_view kFileChanged = "the file changed";

// The photo's bytes held in memory (when the cut changed them), or the file itself with the
// size, CRC-32 and SHA-256 (64 lower-case hex digits) its digest recorded.
struct FileSource {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string sha256;
};
using PhotoSource = std::variant<std::string, FileSource>;

struct UploadForm {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string file_field;
  std::string file_name;
  std::string content_type;
};

struct MultipartRecord {
  std::string content_type;  // the request's Content-Type header value
  std::string head;
  std::string tail;
  PhotoSource source;
};

// "pexa-" and the 32 lower-case hex digits of the bytes.
std::string boundary_of(const std::array<std::uint8_t, 16>& bytes);
// A fresh boundary from the system's random source.
pexa_platform::Io<std::string> boundary();

// A field name, the file field's name or the file name holds NUL, LF, CR, '"' or '\'.
struct UnsafeName {
  friend bool operator==(const UnsafeName&, const UnsafeName&) = default;
};
pexa_core::Result<MultipartRecord, UnsafeName> part_header(const UploadForm& form, PhotoSource source,
                                                           std::string_view boundary);

// The whole body's length: head, photo bytes (as the digest promises them) and tail.
std::uint64_t body_length(const MultipartRecord& record);

struct StreamEnd {
  friend bool operator==(const StreamEnd&, const StreamEnd&) = default;
};
struct StreamError {
  std::string text;
  friend bool operator==(const StreamError&, const StreamError&) = default;
};
using Piece = std::variant<std::string, StreamError, StreamEnd>;

// The body, one piece per poll: head, photo chunks of at most 256 KiB, tail. After an error or
// the tail, every poll answers StreamEnd.
class FileStream {
 public:
  explicit FileStream(MultipartRecord record);
  Piece next();

 private:
  struct Hashing;
  enum class State : std::uint8_t { Start, Memory, File, Finished };
  Piece fail(std::string text);

  State state_ = State::Start;
  MultipartRecord record_;
  std::uint64_t position_ = 0;
  pexa_platform::File file_;
  std::uint32_t crc_ = 0;
  std::shared_ptr<Hashing> hashing_;
};

// Told the running count of the body's bytes handed to the network, as each piece goes out.
using Handed = std::function<void(std::uint64_t bytes)>;

// The body as the transport pulls it; `handed` (may be empty) hears of every piece pulled.
pexa_session::transport::StreamedBody streamed_body(MultipartRecord record, Handed handed = {});

// Why no upload request left: no boundary could be drawn, or a name was unsafe.
enum class NotSent : std::uint8_t { NoRandom, UnsafeName };
// Posts the photo as the request's file part over the client (the transfers client), streaming
// the source. An outcome with `body_error` set means the body was cut off before its end.
// `handed` hears how much of the body has gone so far.
pexa_core::Result<pexa_session::transport::Outcome, NotSent> post_photo(const pexa_session::transport::Client& client,
                                                                        const pexa_provider::MultipartRequest& request,
                                                                        PhotoSource source, Handed handed = {});

enum class PhotoFormat : std::uint8_t { Unknown, Jpeg, Png };
PhotoFormat photo_format(const PhotoSource& source);

}  // namespace pexa_upload::multipart

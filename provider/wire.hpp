#pragma once
// What every call to the photo platform shares: the two endpoint bases, the request records the
// builders hand to the transport, the reply record the transport hands back, the one error every
// reader reports, and the builders of plain GET, JSON and multipart requests.
//
// Nothing here performs input or output: a request is a value the caller sends, a reply a value the
// caller received.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace pexa_provider {

// The platform's production API base and the host photos are uploaded to.
inline constexpr std::string_view kProductionApiBase = "https://api.gotphoto.de/v4";
inline constexpr std::string_view kProductionUploadBase = "https://upload.gotphoto.de";

// The value of the platform client: where JSON calls and photo uploads go.
struct ProviderEndpoints {
  std::string api_base;     // without a trailing "/"
  std::string upload_base;  // where uploads and replacements are sent
  friend bool operator==(const ProviderEndpoints&, const ProviderEndpoints&) = default;
};

using Header = std::pair<std::string, std::string>;

enum class Method : std::uint8_t { Get = 0, Post = 1, Put = 2 };

// A JSON call ready to send.
struct ProviderRequest {
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  Method method = Method::Get;
  friend bool operator==(const ProviderRequest&, const ProviderRequest&) = default;
};

// A photo upload ready to send; the sender adds the multipart content type and streams the file
// into the part named `file_field`.
struct MultipartRequest {
  std::string url;
  std::vector<Header> headers;
  std::vector<std::pair<std::string, std::string>> text_parts;
  std::string file_field = "file";
  std::string file_name;
  std::string content_type;
  friend bool operator==(const MultipartRequest&, const MultipartRequest&) = default;
};

// What the transport got back. Status 0 means no HTTP status arrived.
struct ProviderReply {
  std::uint16_t status = 0;
  std::vector<Header> headers;
  std::string body;

  // The value of the first header whose name equals `name` with A-Z folded to a-z (no other
  // folding), untouched; nothing when there is none.
  std::optional<std::string> header(std::string_view name) const;
};

// Why a reader gave no value. The numbers order the kinds; the last two only come from filing a
// photo under an access code.
enum class ErrorKind : std::uint8_t {
  Unauthorized = 0,
  Forbidden = 1,
  NotFound = 2,
  RateLimited = 3,
  ServerError = 4,
  UnexpectedStatus = 5,
  UnreadableBody = 6,
  TooManyPages = 7,
  NoStatus = 8,
  PhotoNotFound = 9,
  CodeNotFound = 10,
};

// The kind and the reply's status. The status means something only for the status kinds.
struct ProviderError {
  ErrorKind kind = ErrorKind::UnreadableBody;
  std::uint16_t status = 0;
  friend bool operator==(const ProviderError&, const ProviderError&) = default;
};

template <class T>
using Reading = pexa_core::Result<T, ProviderError>;

// The error a status outside 200..299 stands for: 0 NoStatus, 401, 403, 404, 429, 5xx, any other
// UnexpectedStatus. Only meaningful for such a status.
ProviderError status_error(std::uint16_t status);

inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

inline ProviderError unreadable(std::uint16_t status = 0) { return {ErrorKind::UnreadableBody, status}; }

// Why a multipart request was not built: a file name that would break out of its header line, or
// a photo id that would break out of its path.
enum class MultipartRefusal : std::uint8_t { UnsafeFileName, NotAPhotoId };

namespace gotphoto {

// The endpoints for an API base: trailing "/" removed; the production base uploads to the upload
// host, any other base (a test server) to itself.
ProviderEndpoints endpoints(std::string_view base);

// A GET of `path` (with its query) under the API base, with Accept and the bearer token.
ProviderRequest get_request(const ProviderEndpoints& at, std::string_view token, std::string_view path);

// A request with a JSON body: Accept, Authorization and Content-Type.
ProviderRequest json_request(const ProviderEndpoints& at, Method method, std::string_view token, std::string_view path,
                             std::string body);

// A file name fit for a multipart part header: no '"', CR, LF or NUL.
bool safe_file_name(std::string_view name);

// A multipart upload of `path` under the upload base, or a refusal of an unsafe file name.
pexa_core::Result<MultipartRequest, MultipartRefusal> multipart_request(
    const ProviderEndpoints& at, std::string_view token, std::string_view path,
    std::vector<std::pair<std::string, std::string>> text_parts, std::string_view file_name, bool png);

// The platform's total count from the first "x-total-count" header (any ASCII case): its value
// trimmed, an optional "+" and decimal digits fitting 64 bits; else UnreadableBody.
Reading<std::uint64_t> total_count(const std::vector<Header>& headers);

// Appends one member to a compact JSON object being written in `out`: a "," unless the object
// has no member yet, the name, ":" and the text as a JSON string, or null when absent.
void write_optional_field(std::string& out, std::string_view name, const std::optional<std::string>& text);

}  // namespace gotphoto
}  // namespace pexa_provider

// The name the rest of the program uses for this library.
namespace provider = pexa_provider;

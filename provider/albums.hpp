#pragma once
// Albums (the platform's galleries) and photos: listing, reading and making albums, uploading and
// replacing photos, an album's photos with their total, and filing photos under access codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "provider/wire.hpp"

namespace pexa_provider {

struct AlbumRow {
  std::int64_t id = 0;
  std::string name;
  bool job_wide = false;
  friend bool operator==(const AlbumRow&, const AlbumRow&) = default;
};

enum class PhotoType : std::uint8_t { Individual, Group, Other };

struct PhotoRow {
  std::string id;  // a platform photo id, lower case
  std::string file_name;
  std::optional<std::uint64_t> file_size{};
  std::optional<std::uint32_t> file_crc{};
  PhotoType type = PhotoType::Other;
  friend bool operator==(const PhotoRow&, const PhotoRow&) = default;
};

struct PhotoPage {
  std::vector<PhotoRow> rows;
  std::uint64_t total = 0;  // from the reply's x-total-count
  friend bool operator==(const PhotoPage&, const PhotoPage&) = default;
};

// The photos filed under an access code: all of them listed, or the total the listing fell short of.
struct CodePhotosComplete {
  std::vector<std::string> ids;  // each once, in order of first appearance
  friend bool operator==(const CodePhotosComplete&, const CodePhotosComplete&) = default;
};
struct CodePhotosIncomplete {
  std::uint32_t total = 0;
  friend bool operator==(const CodePhotosIncomplete&, const CodePhotosIncomplete&) = default;
};
using CodePhotoList = std::variant<CodePhotosComplete, CodePhotosIncomplete>;

// The file a multipart request carries: the name its part bears and whether it is a PNG file
// (otherwise a JPEG file). The content is streamed by the sender.
struct PhotoFile {
  std::string name;
  bool png = false;
};

namespace gotphoto {

// A platform photo id: five groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by "-", given
// back in lower case; nothing for any other text.
std::optional<std::string> parse_hyphenated_id(std::string_view text);

// A create reply's positive "resource_id" (an integer or digit string).
Reading<std::int64_t> parse_created_resource(const ProviderReply& reply);

// An upload reply's "resource_id", a platform photo id, in lower case.
Reading<std::string> parse_uploaded_resource(const ProviderReply& reply);

// One album object.
pexa_core::json::Read<AlbumRow> read_album_row(const pexa_core::json::Value& v);

ProviderRequest albums_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                               std::uint32_t page, std::uint32_t limit);
Reading<std::vector<AlbumRow>> parse_albums(const ProviderReply& reply);

ProviderRequest album_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                              std::int64_t album);
Reading<AlbumRow> parse_album(const ProviderReply& reply);

ProviderRequest create_album_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                     std::string_view name);
Reading<std::int64_t> parse_created_album(const ProviderReply& reply);

pexa_core::Result<MultipartRequest, MultipartRefusal> upload_photo_request(const ProviderEndpoints& at,
                                                                           std::string_view token, std::int64_t album,
                                                                           const PhotoFile& file, std::uint32_t order,
                                                                           bool group);
Reading<std::string> parse_uploaded_photo(const ProviderReply& reply);

// Refuses a photo id that is not a platform photo id (in either case), so it cannot leave its path.
pexa_core::Result<MultipartRequest, MultipartRefusal> replace_photo_request(const ProviderEndpoints& at,
                                                                            std::string_view token,
                                                                            std::string_view photo,
                                                                            const PhotoFile& file);
Reading<pexa_core::Unit> parse_replaced_photo(const ProviderReply& reply, std::string_view photo);

ProviderRequest album_photos_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                     std::int64_t album, std::uint32_t page, std::uint32_t limit);
Reading<PhotoPage> parse_album_photos(const ProviderReply& reply);
// The same reading through the value tree alone, and the rows of a successful reply's body read
// directly where it stands in the platform's compact form (members sorted, no white space, no
// escapes, ASCII texts, plain numbers): none where it leaves that form, and then the tree decides.
Reading<PhotoPage> parse_album_photos_generally(const ProviderReply& reply);
std::optional<std::vector<PhotoRow>> read_compact_album_photos(std::string_view body);

ProviderRequest assign_photo_request(const ProviderEndpoints& at, std::string_view token, std::int64_t code,
                                     std::string_view photo);
Reading<pexa_core::Unit> parse_assign_photo(const ProviderReply& reply, std::int64_t code);

ProviderRequest code_photos_request(const ProviderEndpoints& at, std::string_view token, std::int64_t code,
                                    std::uint32_t expected);
Reading<CodePhotoList> parse_code_photos(const ProviderReply& reply);

}  // namespace gotphoto
}  // namespace pexa_provider

#include "provider/albums.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/text.hpp"
#include "provider/rows.hpp"
#include "store/scan/direct_cursor.hpp"

namespace pexa_provider::gotphoto {

namespace json = pexa_core::json;
using rows::decimal;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::uint32_t> crc_of(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  std::uint32_t n = 0;
  for (char c : s) {
    if (!is_hex(c)) return std::nullopt;
    const std::uint32_t d = (c <= '9') ? static_cast<std::uint32_t>(c - '0')
                                       : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    n = n * 16 + d;
  }
  return n;
}

std::optional<std::uint32_t> crc_of(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  return crc_of(std::string_view(v.string));
}

PhotoType type_of(std::string_view s) {
  if (s == "group") return PhotoType::Group;
  if (s == "individual") return PhotoType::Individual;
  return PhotoType::Other;
}

PhotoType type_of(const json::Value& v) { return v.is_string() ? type_of(std::string_view(v.string)) : PhotoType::Other; }

// A photo row with its id as sent; the id is checked once the page has been read whole.
json::Read<PhotoRow> read_photo_row(const json::Value& v) {
  PhotoRow r;
  std::vector<json::Field> fields{
      rows::text_field("id", r.id),
      rows::text_field("file_name", r.file_name),
      rows::any_field("file_size",
                      [&r](const json::Value& x) {
                        auto n = rows::id_of(x);
                        r.file_size = (n && *n >= 0) ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n))
                                                     : std::nullopt;
                      }),
      rows::any_field("file_crc", [&r](const json::Value& x) { r.file_crc = crc_of(x); }),
      rows::any_field("type", [&r](const json::Value& x) { r.type = type_of(x); }),
  };
  if (auto e = rows::read_row(v, "struct PhotoRow", fields)) return pexa_core::err(std::move(*e));
  return r;
}

json::Read<std::string> read_id_row(const json::Value& v) {
  std::string id;
  if (auto e = rows::read_row(v, "struct IdRow", {rows::text_field("id", id)})) return pexa_core::err(std::move(*e));
  return id;
}

// The reply's JSON object and its one "resource_id" member.
Reading<json::Value> resource_id(const ProviderReply& reply) {
  auto v = rows::reply_json(reply);
  if (!v) return pexa_core::err(v.error());
  json::Value id;
  const std::optional<json::Error> e = json::read_fields(
      *v, "struct CreatedResource",
      {json::Field{"resource_id", [&id](const json::Value& x) -> std::optional<json::Error> {
                     id = x;
                     return std::nullopt;
                   }}});
  if (e) return pexa_core::err(unreadable());
  return id;
}

}  // namespace

std::optional<std::string> parse_hyphenated_id(std::string_view text) {
  constexpr std::size_t lengths[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t piece = 0; piece < 5; ++piece) {
    if (piece > 0) {
      if (at >= text.size() || text[at] != '-') return std::nullopt;
      ++at;
    }
    for (std::size_t i = 0; i < lengths[piece]; ++i, ++at) {
      if (at >= text.size() || !is_hex(text[at])) return std::nullopt;
    }
  }
  if (at != text.size()) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Reading<std::int64_t> parse_created_resource(const ProviderReply& reply) {
  auto v = resource_id(reply);
  if (!v) return pexa_core::err(v.error());
  auto id = rows::id_of(*v);
  if (!id || *id <= 0) return pexa_core::err(unreadable());
  return *id;
}

Reading<std::string> parse_uploaded_resource(const ProviderReply& reply) {
  auto v = resource_id(reply);
  if (!v) return pexa_core::err(v.error());
  if (!v->is_string()) return pexa_core::err(unreadable());
  auto id = parse_hyphenated_id(v->string);
  if (!id) return pexa_core::err(unreadable());
  return std::move(*id);
}

json::Read<AlbumRow> read_album_row(const json::Value& v) {
  AlbumRow r;
  if (auto e = rows::read_row(v, "struct AlbumRow",
                              {rows::id_field("id", r.id), rows::text_field("name", r.name),
                               rows::bool_field("job_wide", r.job_wide)})) {
    return pexa_core::err(std::move(*e));
  }
  // Kept without its bidi controls, which only reorder what is drawn; an album's key drops them too.
  r.name = pexa_core::text::without_bidi_controls(r.name);
  return r;
}

ProviderRequest albums_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                               std::uint32_t page, std::uint32_t limit) {
  return get_request(at, token,
                     "/jobs/" + decimal(job) + "/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page=" + decimal(page) +
                         "&limit=" + decimal(limit));
}

Reading<std::vector<AlbumRow>> parse_albums(const ProviderReply& reply) {
  return rows::read_list<AlbumRow>(reply, read_album_row);
}

ProviderRequest album_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                              std::int64_t album) {
  return get_request(at, token, "/jobs/" + decimal(job) + "/galleries/" + decimal(album));
}

Reading<AlbumRow> parse_album(const ProviderReply& reply) {
  auto r = rows::read_single<AlbumRow>(reply, read_album_row);
  if (!r) return pexa_core::err(r.error().kind == ErrorKind::UnreadableBody ? unreadable() : r.error());
  return r;
}

ProviderRequest create_album_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                     std::string_view name) {
  json::Ordered body = json::Ordered::object();
  body["name"] = std::string(name);
  body["job_id"] = job;
  return json_request(at, Method::Post, token, "/jobs/" + decimal(job) + "/galleries", json::compact(body));
}

Reading<std::int64_t> parse_created_album(const ProviderReply& reply) { return parse_created_resource(reply); }

pexa_core::Result<MultipartRequest, MultipartRefusal> upload_photo_request(const ProviderEndpoints& at,
                                                                           std::string_view token, std::int64_t album,
                                                                           const PhotoFile& file, std::uint32_t order,
                                                                           bool group) {
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back("type", group ? "group" : "individual");
  parts.emplace_back("gallery_id", decimal(album));
  parts.emplace_back("order", decimal(order));
  return multipart_request(at, token, "", std::move(parts), file.name, file.png);
}

Reading<std::string> parse_uploaded_photo(const ProviderReply& reply) { return parse_uploaded_resource(reply); }

pexa_core::Result<MultipartRequest, MultipartRefusal> replace_photo_request(const ProviderEndpoints& at,
                                                                            std::string_view token,
                                                                            std::string_view photo,
                                                                            const PhotoFile& file) {
  if (!parse_hyphenated_id(photo)) return pexa_core::err(MultipartRefusal::NotAPhotoId);
  return multipart_request(at, token, "/photos/" + std::string(photo), {}, file.name, file.png);
}

Reading<pexa_core::Unit> parse_replaced_photo(const ProviderReply& reply, std::string_view photo) {
  auto id = parse_uploaded_resource(reply);
  if (!id) return pexa_core::err(id.error());
  if (*id != photo) return pexa_core::err(unreadable());
  return pexa_core::Unit{};
}

ProviderRequest album_photos_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                     std::int64_t album, std::uint32_t page, std::uint32_t limit) {
  return get_request(at, token,
                     "/jobs/" + decimal(job) + "/galleries/" + decimal(album) + "/photos?limit=" + decimal(limit) +
                         "&page=" + decimal(page) + "&sort=id");
}

namespace {

namespace direct = pexa_store::scan::direct;

// A quoted text of printable ASCII: the cursor's text (no escape, no control character) with no
// byte of 0x80 or more.
bool ascii_text(direct::Cursor& c, std::string_view& out) {
  return c.text(out) &&
         std::none_of(out.begin(), out.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

bool ascii_text(direct::Cursor& c, std::string& out) {
  std::string_view t;
  if (!ascii_text(c, t)) return false;
  out.assign(t);
  return true;
}

// Such a text read by `read`, or null for none.
template <class T, class Read>
bool ascii_or_null(direct::Cursor& c, T& out, Read read) {
  if (c.take("null")) return true;
  std::string_view t;
  if (!ascii_text(c, t)) return false;
  out = read(t);
  return true;
}

// Plain digits within 64 signed bits, or null for none.
bool size_or_null(direct::Cursor& c, std::optional<std::uint64_t>& out) {
  if (c.take("null")) return true;
  std::uint64_t n = 0;
  if (!c.u64_at_most(n, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) return false;
  out = n;
  return true;
}

}  // namespace

std::optional<std::vector<PhotoRow>> read_compact_album_photos(std::string_view body) {
  direct::Cursor c(body);
  std::vector<PhotoRow> rows;
  if (!c.take("[")) return std::nullopt;
  if (!c.take("]")) {
    do {
      PhotoRow& r = rows.emplace_back();
      if (!c.take("{\"file_crc\":") || !ascii_or_null(c, r.file_crc, [](std::string_view s) { return crc_of(s); }) ||
          !c.take(",\"file_name\":") || !ascii_text(c, r.file_name) || !c.take(",\"file_size\":") ||
          !size_or_null(c, r.file_size) || !c.take(",\"id\":") || !ascii_text(c, r.id) || !c.take(",\"type\":") ||
          !ascii_or_null(c, r.type, [](std::string_view s) { return type_of(s); }) || !c.take("}"))
        return std::nullopt;
    } while (c.take(","));
    if (!c.take("]")) return std::nullopt;
  }
  // The tree counts six values a row and refuses a body past its cap: a page anywhere near it is
  // left to the tree.
  if (!c.done() || 6 * static_cast<std::uint64_t>(rows.size()) >= rows::kReplyValueCap / 2) return std::nullopt;
  return rows;
}

namespace {

Reading<PhotoPage> photo_page(const ProviderReply& reply, std::vector<PhotoRow> read) {
  auto total = total_count(reply.headers);
  if (!total) return pexa_core::err(total.error());
  PhotoPage page;
  page.total = *total;
  page.rows = std::move(read);
  for (PhotoRow& row : page.rows) {
    auto id = parse_hyphenated_id(row.id);
    if (!id) return pexa_core::err(unreadable());
    row.id = std::move(*id);
  }
  return page;
}

}  // namespace

Reading<PhotoPage> parse_album_photos_generally(const ProviderReply& reply) {
  auto read = rows::read_list<PhotoRow>(reply, read_photo_row);
  if (!read) return pexa_core::err(read.error());
  return photo_page(reply, std::move(read).value());
}

Reading<PhotoPage> parse_album_photos(const ProviderReply& reply) {
  if (is_success(reply.status))
    if (auto read = read_compact_album_photos(reply.body)) return photo_page(reply, std::move(*read));
  return parse_album_photos_generally(reply);
}

ProviderRequest assign_photo_request(const ProviderEndpoints& at, std::string_view token, std::int64_t code,
                                     std::string_view photo) {
  json::Ordered item = json::Ordered::object();
  item["photo_id"] = std::string(photo);
  json::Ordered body = json::Ordered::array();
  body.push_back(std::move(item));
  return json_request(at, Method::Post, token, "/passwords/" + decimal(code) + "/photos", json::compact(body));
}

Reading<pexa_core::Unit> parse_assign_photo(const ProviderReply& reply, std::int64_t code) {
  if (reply.status == 404) return pexa_core::err(ProviderError{ErrorKind::CodeNotFound, 0});
  if (reply.status == 500) {
    auto v = rows::body_json(reply.body);
    if (v && v->is_object()) {
      const json::Value* details = v->find("details");
      if (details && details->is_string() && details->string == "Photos not found") {
        return pexa_core::err(ProviderError{ErrorKind::PhotoNotFound, 0});
      }
    }
  }
  auto id = parse_created_resource(reply);
  if (!id) return pexa_core::err(id.error());
  if (*id != code) return pexa_core::err(unreadable());
  return pexa_core::Unit{};
}

ProviderRequest code_photos_request(const ProviderEndpoints& at, std::string_view token, std::int64_t code,
                                    std::uint32_t expected) {
  const std::uint64_t limit = static_cast<std::uint64_t>(expected) + 1;
  return get_request(at, token, "/passwords/" + decimal(code) + "/photos?limit=" + decimal(limit));
}

Reading<CodePhotoList> parse_code_photos(const ProviderReply& reply) {
  auto read = rows::read_list<std::string>(reply, read_id_row);
  if (!read) return pexa_core::err(read.error());
  auto total = total_count(reply.headers);
  if (!total) return pexa_core::err(total.error());
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : *read) {
    auto id = parse_hyphenated_id(raw);
    if (!id) return pexa_core::err(unreadable());
    if (seen.insert(*id).second) ids.push_back(std::move(*id));
  }
  const std::uint64_t n = ids.size();
  if (n == *total) return CodePhotoList{CodePhotosComplete{std::move(ids)}};
  if (n > *total || *total > std::numeric_limits<std::uint32_t>::max()) return pexa_core::err(unreadable());
  return CodePhotoList{CodePhotosIncomplete{static_cast<std::uint32_t>(*total)}};
}

}  // namespace pexa_provider::gotphoto

#include "provider/codes.hpp"

#include "provider/rows.hpp"

namespace pexa_provider {

namespace json = pexa_core::json;
using rows::decimal;

bool is_photo_type(std::string_view type) {
  constexpr std::string_view photo = "photo";
  if (type.size() != photo.size()) return false;
  for (std::size_t i = 0; i < photo.size(); ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != photo[i]) return false;
  }
  return true;
}

bool usable_code(std::string_view code) {
  if (code.empty()) return false;
  for (char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E || c == ',') return false;
  }
  return true;
}

namespace gotphoto {

namespace {

// Every member of a password row, in the order the row kinds declare them.
struct PasswordRowFields {
  std::int64_t id = 0;
  std::string code;
  std::optional<std::int64_t> subject;
  std::string type;
  bool active = false;
  std::int64_t job_id = 0;
};

enum class Shape { CodeRow, PasswordIdRow, PasswordByIdRow, CodeByIdRow };

json::Read<PasswordRowFields> read_password_row(const json::Value& v, Shape shape) {
  PasswordRowFields r;
  std::vector<json::Field> fields;
  const bool with_code = shape == Shape::CodeRow || shape == Shape::CodeByIdRow;
  const bool with_job = shape == Shape::PasswordByIdRow || shape == Shape::CodeByIdRow;
  fields.push_back(rows::id_field("id", r.id));
  if (with_code) fields.push_back(rows::text_field("code", r.code));
  fields.push_back(subject_id_field(r.subject));
  fields.push_back(rows::text_field("type", r.type));
  fields.push_back(rows::bool_field("active", r.active));
  if (shape == Shape::PasswordByIdRow) {
    // A password's job may be left out or null: it then names none.
    fields.push_back(json::Field{"job_id",
                                 [&r](const json::Value& v) -> std::optional<json::Error> {
                                   if (v.is_null()) return std::nullopt;
                                   auto n = rows::read_id(v);
                                   if (!n) return n.error();
                                   r.job_id = *n;
                                   return std::nullopt;
                                 },
                                 /*required=*/false});
  } else if (with_job) {
    fields.push_back(rows::id_field("job_id", r.job_id));
  }
  std::string_view name = shape == Shape::CodeRow           ? "struct CodeRow"
                          : shape == Shape::PasswordIdRow   ? "struct PasswordIdRow"
                          : shape == Shape::PasswordByIdRow ? "struct PasswordByIdRow"
                                                            : "struct CodeByIdRow";
  if (auto e = rows::read_row(v, name, fields, /*deny_unknown=*/true)) return pexa_core::err(std::move(*e));
  return r;
}

}  // namespace

json::Field subject_id_field(std::optional<std::int64_t>& out) {
  return json::Field{"subject_id", [&out](const json::Value& v) -> std::optional<json::Error> {
                       if (v.is_null()) {
                         out.reset();
                         return std::nullopt;
                       }
                       auto n = rows::id_of(v);
                       if (!n) return json::custom("subject_id is neither null nor digits", v);
                       out = *n;
                       return std::nullopt;
                     }};
}

std::string passwords_path(std::int64_t job, std::string_view fields, std::uint32_t page, std::uint32_t limit) {
  return "/passwords?job_id=" + decimal(job) + "&type=photo&fields=" + std::string(fields) +
         "&sort=id&page=" + decimal(page) + "&limit=" + decimal(limit);
}

ProviderRequest codes_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                              std::uint32_t page, std::uint32_t limit) {
  return get_request(at, token, passwords_path(job, "id%7Ccode%7Csubject_id%7Ctype%7Cactive", page, limit));
}

Reading<std::vector<CodeEntry>> parse_codes(const ProviderReply& reply) {
  auto read = rows::read_list<PasswordRowFields>(
      reply, [](const json::Value& v) { return read_password_row(v, Shape::CodeRow); });
  if (!read) return pexa_core::err(read.error());
  std::vector<CodeEntry> out;
  for (auto& r : *read) {
    if (!is_photo_type(r.type)) continue;
    if (usable_code(r.code)) {
      out.push_back(CodeEntry{r.subject, std::move(r.code), r.active});
    } else if (r.active) {
      return pexa_core::err(unreadable(reply.status));
    }
  }
  return out;
}

ProviderRequest code_ids_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                 std::uint32_t page, std::uint32_t limit) {
  return get_request(at, token, passwords_path(job, "id%7Csubject_id%7Ctype%7Cactive", page, limit));
}

Reading<std::vector<PasswordEntry>> parse_code_ids(const ProviderReply& reply) {
  auto read = rows::read_list<PasswordRowFields>(
      reply, [](const json::Value& v) { return read_password_row(v, Shape::PasswordIdRow); });
  if (!read) return pexa_core::err(read.error());
  std::vector<PasswordEntry> out;
  for (const auto& r : *read) {
    if (is_photo_type(r.type)) out.push_back(PasswordEntry{r.subject, r.id, r.active});
  }
  return out;
}

ProviderRequest code_request(const ProviderEndpoints& at, std::string_view token, std::int64_t id) {
  return get_request(at, token, "/passwords/" + decimal(id) + "?fields=id%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
}

Reading<PasswordReading> parse_code(const ProviderReply& reply, std::int64_t id) {
  auto r = rows::read_single<PasswordRowFields>(
      reply, [](const json::Value& v) { return read_password_row(v, Shape::PasswordByIdRow); });
  if (!r) return pexa_core::err(r.error());
  if (r->id != id) return pexa_core::err(unreadable(reply.status));
  return PasswordReading{r->subject, r->job_id == 0 ? std::nullopt : std::optional<std::int64_t>(r->job_id), r->id,
                         is_photo_type(r->type), r->active};
}

ProviderRequest code_text_request(const ProviderEndpoints& at, std::string_view token, std::int64_t id) {
  return get_request(at, token,
                     "/passwords/" + decimal(id) + "?fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive%7Cjob_id");
}

Reading<CodeReading> parse_code_text(const ProviderReply& reply, std::int64_t id) {
  auto r = rows::read_single<PasswordRowFields>(
      reply, [](const json::Value& v) { return read_password_row(v, Shape::CodeByIdRow); });
  if (!r) return pexa_core::err(r.error());
  if (r->id != id) return pexa_core::err(unreadable(reply.status));
  CodeReading out{r->subject,
                  r->job_id == 0 ? std::nullopt : std::optional<std::int64_t>(r->job_id),
                  r->id,
                  is_photo_type(r->type),
                  r->active,
                  std::nullopt};
  if (usable_code(r->code)) {
    out.code = std::move(r->code);
  } else if (r->active) {
    return pexa_core::err(unreadable(reply.status));
  }
  return out;
}

}  // namespace gotphoto
}  // namespace pexa_provider

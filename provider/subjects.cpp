#include "provider/subjects.hpp"

#include "core/text.hpp"
#include "provider/albums.hpp"
#include "provider/codes.hpp"
#include "provider/rows.hpp"

namespace pexa_provider::gotphoto {

namespace json = pexa_core::json;
using pexa_core::text::is_blank;
using pexa_core::text::without_bidi_controls;
using rows::decimal;

namespace {

constexpr std::uint32_t kPasswordPageLimit = 100;
constexpr std::uint32_t kPageCeiling = 200;

// The dimension labels and the member each is sent as, in the order they are sent.
struct GroupMember {
  std::string_view label;
  std::string_view member;
};
constexpr GroupMember kGroupMembers[] = {
    {"Institution", "institution"}, {"Group", "group"}, {"Teacher", "teacher"}};

json::Read<SubjectRecord> read_subject_row(const json::Value& v) {
  SubjectRecord r;
  if (auto e = rows::read_row(
          v, "struct SubjectRecord",
          {rows::id_field("id", r.id), rows::opt_text_field("first_name", r.first_name),
           rows::opt_text_field("last_name", r.last_name), rows::opt_text_field("institution", r.institution),
           rows::opt_text_field("group", r.group), rows::opt_text_field("teacher", r.teacher),
           rows::opt_text_field("identifier", r.identifier)})) {
    return pexa_core::err(std::move(*e));
  }
  return r;
}

struct PasswordRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> subject;
  std::string type;
};

json::Read<PasswordRow> read_subject_password(const json::Value& v) {
  PasswordRow r;
  if (auto e = rows::read_row(v, "struct PasswordRow",
                              {rows::id_field("id", r.id), subject_id_field(r.subject), rows::text_field("type", r.type)},
                              /*deny_unknown=*/true)) {
    return pexa_core::err(std::move(*e));
  }
  return r;
}

std::string create_body(const SubjectWrite& w) {
  std::string out = "{";
  write_optional_field(out, "first_name", w.given_name);
  write_optional_field(out, "last_name", w.family_name);
  write_optional_field(out, "reference", w.identifier);
  write_optional_field(out, "identifier", w.identifier);
  for (const auto& g : kGroupMembers) {
    for (const auto& group : w.groups) {
      if (group.field == g.label && !is_blank(group.value)) {
        write_optional_field(out, g.member, group.value);
        break;
      }
    }
  }
  out += "}";
  return out;
}

ProviderRequest list_passwords_request(const ProviderEndpoints& at, std::string_view token, const SubjectWrite& w) {
  return get_request(at, token, passwords_path(w.job, "id%7Csubject_id%7Ctype", w.page, kPasswordPageLimit));
}

}  // namespace

ProviderRequest subjects_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job,
                                 std::uint32_t page, std::uint32_t limit) {
  return get_request(at, token,
                     "/jobs/" + decimal(job) +
                         "/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
                         "&sort=id&page=" +
                         decimal(page) + "&limit=" + decimal(limit));
}

Reading<std::vector<SubjectRecord>> read_subject_record(const ProviderReply& reply) {
  return rows::read_list<SubjectRecord>(reply, read_subject_row);
}

Reading<std::vector<RosterSubject>> parse_subjects(const ProviderReply& reply) {
  auto read = read_subject_record(reply);
  if (!read) return pexa_core::err(read.error());
  std::vector<RosterSubject> out;
  out.reserve(read->size());
  for (SubjectRecord& r : *read) {
    RosterSubject s;
    s.id = r.id;
    // Names and group values are kept without their bidi controls, which only reorder what is drawn.
    s.given_name = without_bidi_controls(r.first_name.value_or(""));
    s.family_name = without_bidi_controls(r.last_name.value_or(""));
    const std::optional<std::string>* values[] = {&r.institution, &r.group, &r.teacher};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& value = *values[i];
      if (value && !value->empty()) s.groups.push_back({std::string(kGroupMembers[i].label), without_bidi_controls(*value)});
    }
    out.push_back(std::move(s));
  }
  return out;
}

Reading<std::vector<SubjectIdentifier>> parse_subject(const ProviderReply& reply) {
  auto read = read_subject_record(reply);
  if (!read) return pexa_core::err(read.error());
  std::vector<SubjectIdentifier> out;
  for (SubjectRecord& r : *read) {
    if (r.identifier && !is_blank(*r.identifier)) out.push_back({std::move(*r.identifier), r.id});
  }
  return out;
}

std::optional<ProviderRequest> subject_write_request(const ProviderEndpoints& at, std::string_view token,
                                                     const SubjectWrite& w) {
  switch (w.step) {
    case WriteStep::Create:
      return json_request(at, Method::Post, token, "/jobs/" + decimal(w.job) + "/subjects", create_body(w));
    case WriteStep::ListPasswords:
      return list_passwords_request(at, token, w);
    case WriteStep::CreatePassword: {
      if (!w.subject) return list_passwords_request(at, token, w);
      json::Ordered body = json::Ordered::object();
      body["job_id"] = w.job;
      body["subject_id"] = *w.subject;
      body["type"] = "photo";
      return json_request(at, Method::Post, token, "/passwords", json::compact(body));
    }
    case WriteStep::Done:
      return std::nullopt;
  }
  return std::nullopt;
}

Reading<SubjectWrite> advance_subject_write(SubjectWrite w, const ProviderReply& reply) {
  switch (w.step) {
    case WriteStep::Create: {
      auto id = parse_created_resource(reply);
      if (!id) return pexa_core::err(id.error());
      w.subject = *id;
      w.page = 1;
      w.limit = kPasswordPageLimit;
      w.step = WriteStep::ListPasswords;
      return w;
    }
    case WriteStep::ListPasswords: {
      if (!w.subject) return pexa_core::err(unreadable());
      std::vector<PasswordRow> listed;
      if (!is_success(reply.status)) {
        if (!(reply.status == 404 && w.page >= 2)) return pexa_core::err(status_error(reply.status));
      } else {
        auto read = rows::read_list<PasswordRow>(reply, read_subject_password);
        if (!read) return pexa_core::err(read.error());
        listed = std::move(read).value();
      }
      if (listed.empty()) {
        w.step = WriteStep::CreatePassword;
        return w;
      }
      for (const PasswordRow& r : listed) {
        if (is_photo_type(r.type) && r.subject == w.subject) {
          w.step = WriteStep::Done;
          return w;
        }
      }
      if (w.page >= kPageCeiling) return pexa_core::err(ProviderError{ErrorKind::TooManyPages, 0});
      w.page += 1;
      return w;
    }
    case WriteStep::CreatePassword: {
      if (!w.subject) return pexa_core::err(unreadable());
      auto id = parse_created_resource(reply);
      if (!id) return pexa_core::err(id.error());
      w.step = WriteStep::Done;
      return w;
    }
    case WriteStep::Done:
      return w;
  }
  return w;
}

std::optional<ProviderRequest> update_subject_request(const ProviderEndpoints& at, std::string_view token,
                                                      std::int64_t job, std::int64_t subject,
                                                      const SubjectEdit& edit) {
  std::string body = "{";
  if (edit.given_name) write_optional_field(body, "first_name", edit.given_name);
  if (edit.family_name) write_optional_field(body, "last_name", edit.family_name);
  for (const auto& g : kGroupMembers) {
    auto it = edit.groups.find(std::string(g.label));
    if (it == edit.groups.end()) continue;
    const bool blank = !it->second || is_blank(*it->second);
    write_optional_field(body, g.member, blank ? std::string() : *it->second);
  }
  if (body == "{") return std::nullopt;
  body += "}";
  return json_request(at, Method::Put, token, "/jobs/" + decimal(job) + "/subjects/" + decimal(subject),
                      std::move(body));
}

}  // namespace pexa_provider::gotphoto

#include "provider/jobs.hpp"

#include "core/text.hpp"
#include "provider/rows.hpp"

namespace pexa_provider {

namespace json = pexa_core::json;
using pexa_core::domain::CalendarDate;
using pexa_core::domain::date_from_ymd;
using pexa_core::text::without_bidi_controls;
using rows::decimal;

std::string_view status_word(JobStatus s) {
  switch (s) {
    case JobStatus::Created:
      return "created";
    case JobStatus::Published:
      return "published";
    case JobStatus::Archived:
      return "archived";
  }
  return "";
}

std::optional<JobStatus> status_of_word(std::string_view word) {
  if (word == "created") return JobStatus::Created;
  if (word == "published") return JobStatus::Published;
  if (word == "archived") return JobStatus::Archived;
  return std::nullopt;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
std::uint32_t two(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(s[at] - '0') * 10 + static_cast<std::uint32_t>(s[at + 1] - '0');
}

std::optional<CalendarDate> day_before(const CalendarDate& d) {
  if (d.day > 1) return date_from_ymd(d.year, d.month, d.day - 1u);
  if (d.month > 1) {
    for (std::uint32_t day = 31; day >= 28; --day) {
      if (auto p = date_from_ymd(d.year, d.month - 1u, day)) return p;
    }
    return std::nullopt;
  }
  if (d.year == 0) return std::nullopt;
  return date_from_ymd(d.year - 1, 12, 31);
}

std::optional<CalendarDate> day_after(const CalendarDate& d) {
  if (auto n = date_from_ymd(d.year, d.month, d.day + 1u)) return n;
  if (auto n = date_from_ymd(d.year, d.month + 1u, 1)) return n;
  return date_from_ymd(d.year + 1, 1, 1);
}

// The zone's correction in minutes, or nothing when the zone is not one of the accepted forms.
std::optional<int> zone_correction(std::string_view zone) {
  if (zone == "Z" || zone == "z") return 0;
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  if (zone.size() == 3 && digit(zone[1]) && digit(zone[2])) {
    hours = two(zone, 1);
  } else if (zone.size() == 5 && digit(zone[1]) && digit(zone[2]) && digit(zone[3]) && digit(zone[4])) {
    hours = two(zone, 1);
    minutes = two(zone, 3);
  } else if (zone.size() == 6 && digit(zone[1]) && digit(zone[2]) && zone[3] == ':' && digit(zone[4]) &&
             digit(zone[5])) {
    hours = two(zone, 1);
    minutes = two(zone, 4);
  } else {
    return std::nullopt;
  }
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int offset = static_cast<int>(hours * 60 + minutes);
  return zone[0] == '+' ? -offset : offset;
}

}  // namespace

std::optional<CalendarDate> shoot_date(std::string_view text) {
  const std::size_t t_at = text.find('T');
  if (t_at == std::string_view::npos) return CalendarDate::parse(text);
  const auto date = CalendarDate::parse(text.substr(0, t_at));
  if (!date) return std::nullopt;
  const std::string_view time = text.substr(t_at + 1);
  if (time.size() < 5 || !digit(time[0]) || !digit(time[1]) || time[2] != ':' || !digit(time[3]) || !digit(time[4])) {
    return date;
  }
  const std::uint32_t hours = two(time, 0);
  const std::uint32_t minutes = two(time, 3);
  if (hours >= 24 || minutes >= 60) return date;
  const int t = static_cast<int>(hours * 60 + minutes);
  const std::size_t zone_at = time.find_first_of("Zz+-", 5);
  if (zone_at == std::string_view::npos) return date;
  const auto c = zone_correction(time.substr(zone_at));
  if (!c) return date;
  if (t == 0) return date;
  const int s = t + *c + 120;
  const int days = s < 0 ? -1 : s / 1440;
  if (days < 0) return day_before(*date);
  if (days > 0) return day_after(*date);
  return date;
}

namespace gotphoto {

namespace {

json::Read<JobRecord> read_job(const json::Value& v) {
  JobRecord r;
  std::optional<std::string> name, internal_name, status, shoot;
  std::vector<json::Field> fields{
      rows::id_field("id", r.id),
      rows::opt_text_field("name", name),
      rows::opt_text_field("internal_name", internal_name),
      rows::opt_text_field("status", status),
      rows::opt_text_field("shoot", shoot),
      rows::any_field("contractee_id", [&r](const json::Value& x) { r.client_id = rows::id_of(x); }),
      rows::any_field("estimated_subjects",
                      [&r](const json::Value& x) { r.estimated_subjects = rows::tolerant_count(x); }),
  };
  if (auto e = rows::read_row(v, "struct JobRecord", fields)) return pexa_core::err(std::move(*e));
  // Names are kept without their bidi controls, which only reorder what is drawn.
  r.name = without_bidi_controls(name.value_or(""));
  r.internal_name = without_bidi_controls(internal_name.value_or(""));
  if (status) r.status = status_of_word(*status);
  if (shoot) r.shoot = shoot_date(*shoot);
  return r;
}

json::Read<ClientRecord> read_client(const json::Value& v) {
  ClientRecord r;
  std::optional<std::string> name;
  if (auto e = rows::read_row(v, "struct ClientRecord", {rows::id_field("id", r.id), rows::opt_text_field("name", name)})) {
    return pexa_core::err(std::move(*e));
  }
  r.name = without_bidi_controls(name.value_or(""));
  return r;
}

json::Read<std::int64_t> read_account(const json::Value& v) {
  std::int64_t id = 0;
  if (auto e = rows::read_row(v, "struct AccountRecord", {rows::id_field("id", id)})) return pexa_core::err(std::move(*e));
  return id;
}

json::Read<QuotaRecord> read_quota(const json::Value& v) {
  QuotaRecord r;
  std::optional<bool> unlimited;
  std::vector<json::Field> fields{
      json::req_u64("allowed_byte", r.allowed_bytes),
      json::req_u64("used_byte", r.used_bytes),
      json::req_u64("free_byte", r.free_bytes),
      json::Field{"unlimited_webspace",
                  [&unlimited](const json::Value& x) -> std::optional<json::Error> {
                    auto b = json::as_bool(x);
                    if (!b) return b.error();
                    unlimited = *b;
                    return std::nullopt;
                  },
                  false},
  };
  // Absent reads as false; a null that was written is refused.
  const json::Value* given = nullptr;
  if (v.is_object()) given = v.find("unlimited_webspace");
  if (v.is_array() && v.items.size() >= 4) given = &v.items[3];
  if (given && given->is_null()) return pexa_core::err(json::invalid_type(*given, "a boolean"));
  if (!given) fields.pop_back();
  if (auto e = rows::read_row(v, "struct QuotaRecord", fields)) return pexa_core::err(std::move(*e));
  r.unlimited = unlimited.value_or(false);
  return r;
}

struct JobStatusRecord {
  std::int64_t id = 0;
  std::string status;
};

json::Read<JobStatusRecord> read_job_status(const json::Value& v) {
  JobStatusRecord r;
  if (auto e = rows::read_row(v, "struct JobStatusRecord",
                              {rows::id_field("id", r.id), rows::text_field("status", r.status)})) {
    return pexa_core::err(std::move(*e));
  }
  return r;
}

}  // namespace

ProviderRequest jobs_request(const ProviderEndpoints& at, std::string_view token, std::uint32_t page,
                             std::uint32_t limit, std::optional<JobStatus> status) {
  std::string path =
      "/jobs?fields=id%7Cname%7Cinternal_name%7Cstatus%7Cshoot%7Ccontractee_id%7Cestimated_subjects"
      "&sort=id:desc&page=" +
      decimal(page) + "&limit=" + decimal(limit);
  if (status) path += "&status=" + std::string(status_word(*status));
  return get_request(at, token, path);
}

Reading<std::vector<JobRecord>> parse_jobs(const ProviderReply& reply) {
  return rows::read_list<JobRecord>(reply, read_job);
}

ProviderRequest clients_request(const ProviderEndpoints& at, std::string_view token, std::uint32_t page,
                                std::uint32_t limit) {
  return get_request(at, token,
                     "/contractees?fields=id%7Cname&sort=id&page=" + decimal(page) + "&limit=" + decimal(limit));
}

Reading<std::vector<ClientRecord>> parse_clients(const ProviderReply& reply) {
  return rows::read_list<ClientRecord>(reply, read_client);
}

Reading<std::vector<std::int64_t>> parse_accounts(const ProviderReply& reply) {
  return rows::read_list<std::int64_t>(reply, read_account);
}

ProviderRequest quota_request(const ProviderEndpoints& at, std::string_view token, std::int64_t account) {
  return get_request(at, token, "/accounts/" + decimal(account) + "/quota");
}

Reading<QuotaRecord> parse_quota(const ProviderReply& reply) { return rows::read_single<QuotaRecord>(reply, read_quota); }

ProviderRequest job_status_request(const ProviderEndpoints& at, std::string_view token, std::int64_t job) {
  return get_request(at, token, "/jobs/" + decimal(job) + "?fields=id%7Cstatus");
}

Reading<std::optional<JobStatus>> parse_job_status(const ProviderReply& reply, std::int64_t job) {
  auto r = rows::read_single<JobStatusRecord>(reply, read_job_status);
  if (!r) return pexa_core::err(r.error());
  if (r->id != job) return pexa_core::err(unreadable(reply.status));
  return status_of_word(r->status);
}

}  // namespace gotphoto
}  // namespace pexa_provider

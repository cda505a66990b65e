#include "provider/provider.hpp"

#include <cstdio>

#include "core/text.hpp"

namespace pexa_provider {

namespace {

// ---- The derived debug text of a value: a small tree written compactly or pretty-printed ----

struct Debug {
  enum class Kind { Atom, Tuple, Struct, List } kind = Kind::Atom;
  std::string text;  // the atom, or the name of a tuple or struct (empty for a bare tuple)
  std::vector<std::pair<std::string, Debug>> children;  // names are used by structs only

  // Declared here and defaulted below, where Debug is complete: a vector of pairs holding the
  // type itself is only instantiated once the type is whole.
  Debug(Kind k, std::string t, std::vector<std::pair<std::string, Debug>> c);
  Debug(const Debug&);
  Debug(Debug&&) noexcept;
  ~Debug();
};

Debug::Debug(Kind k, std::string t, std::vector<std::pair<std::string, Debug>> c)
    : kind(k), text(std::move(t)), children(std::move(c)) {}
Debug::Debug(const Debug&) = default;
Debug::Debug(Debug&&) noexcept = default;
Debug::~Debug() = default;

Debug atom(std::string text) { return Debug{Debug::Kind::Atom, std::move(text), {}}; }

Debug tuple(std::string name, std::vector<Debug> items) {
  Debug d{Debug::Kind::Tuple, std::move(name), {}};
  for (auto& i : items) d.children.emplace_back(std::string(), std::move(i));
  return d;
}

Debug list(std::vector<Debug> items) {
  Debug d = tuple("", std::move(items));
  d.kind = Debug::Kind::List;
  return d;
}

Debug record(std::string name, std::vector<std::pair<std::string, Debug>> fields) {
  return Debug{Debug::Kind::Struct, std::move(name), std::move(fields)};
}

void escape_into(std::string& out, char32_t c, char quote) {
  switch (c) {
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
    return;
  }
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
    return;
  }
  pexa_core::text::append_utf8(out, c);
}

Debug quoted_text(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) escape_into(out, pexa_core::text::next_code_point(s, i), '"');
  out += '"';
  return atom(std::move(out));
}

Debug quoted_char(char32_t c) {
  std::string out = "'";
  escape_into(out, c, '\'');
  out += '\'';
  return atom(std::move(out));
}

// Writes the value on one line, or pretty-printed with four spaces to a level when `indent` is given.
void write_debug(std::string& out, const Debug& d, const std::optional<std::string>& indent) {
  const std::optional<std::string> inner = indent ? std::optional<std::string>(*indent + "    ") : std::nullopt;
  // Opens the children, separates them and closes them in either form.
  auto open = [&](std::string_view compact_open, std::string_view pretty_open) {
    out += indent ? pretty_open : compact_open;
  };
  auto before = [&](std::size_t i) {
    if (indent) {
      out += *inner;
    } else if (i) {
      out += ", ";
    }
  };
  auto after = [&] {
    if (indent) out += ",\n";
  };
  switch (d.kind) {
    case Debug::Kind::Atom:
      out += d.text;
      return;
    case Debug::Kind::Tuple:
    case Debug::Kind::List: {
      const bool is_list = d.kind == Debug::Kind::List;
      out += d.text;
      out += is_list ? '[' : '(';
      if (!d.children.empty()) {
        open("", "\n");
        for (std::size_t i = 0; i < d.children.size(); ++i) {
          before(i);
          write_debug(out, d.children[i].second, inner);
          after();
        }
        if (indent) out += *indent;
      }
      out += is_list ? ']' : ')';
      return;
    }
    case Debug::Kind::Struct:
      out += d.text;
      if (d.children.empty()) return;
      open(" { ", " {\n");
      for (std::size_t i = 0; i < d.children.size(); ++i) {
        before(i);
        out += d.children[i].first + ": ";
        write_debug(out, d.children[i].second, inner);
        after();
      }
      out += indent ? *indent + "}" : std::string(" }");
      return;
  }
}

Debug debug_of(const Upload& u) {
  std::vector<Debug> fields;
  for (const auto& f : u.album_fields) fields.push_back(quoted_text(f));
  std::vector<Debug> replaced;
  for (const auto& [from, to] : u.name_replaced) replaced.push_back(tuple("", {quoted_char(from), quoted_char(to)}));
  Debug max = u.max_subjects ? tuple("Some", {atom(std::to_string(*u.max_subjects))}) : atom("None");
  return record("Upload", {{"album_fields", list(std::move(fields))},
                           {"separator", quoted_text(u.separator)},
                           {"name_replaced", list(std::move(replaced))},
                           {"name_limit", atom(std::to_string(u.name_limit))},
                           {"max_subjects", std::move(max)}});
}

Debug debug_of(const AlbumScheme& scheme) {
  if (std::holds_alternative<pexa_core::album::One>(scheme)) return atom("One");
  const FieldScheme& fs = std::get<FieldScheme>(scheme);
  std::vector<Debug> fields;
  for (const auto& f : fs.fields) fields.push_back(quoted_text(f));
  return tuple("Fields", {record("FieldScheme", {{"upload", debug_of(fs.upload)}, {"fields", list(std::move(fields))}})});
}

Upload gotphoto_upload() {
  Upload u;
  u.album_fields = {"Group", "Teacher"};
  u.separator = " - ";
  u.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
  u.name_limit = 120;
  u.max_subjects = 50;
  return u;
}

}  // namespace

std::string scheme_debug(const AlbumScheme& scheme, bool alternate) {
  std::string out;
  write_debug(out, debug_of(scheme), alternate ? std::optional<std::string>("") : std::nullopt);
  return out;
}

// ---- Default operations ----

ProviderCapabilities Provider::capabilities() const {
  ProviderCapabilities c;
  c.pull_roster = true;
  c.requires_column_mapping = false;
  c.list_jobs = true;
  c.create_subject = true;
  c.creation_makes_findable = true;
  c.edit_subject = true;
  c.attest_actor = false;
  c.max_subjects_per_image = std::nullopt;
  return c;
}

StatusClass Provider::classify_status(const ProviderReply& reply, bool forbidden_is_refusal) const {
  const std::uint16_t s = reply.status;
  if (s >= 200 && s <= 299) return {StatusKind::Ok, std::nullopt, s};
  if (s == 401) return {StatusKind::SignInAgain, std::nullopt, s};
  if (s == 403) return {forbidden_is_refusal ? StatusKind::Refused : StatusKind::SignInAgain, std::nullopt, s};
  if (s == 429) return {StatusKind::Retry, RetryReason::RateLimited, s};
  if (s >= 500 && s <= 599) return {StatusKind::Retry, RetryReason::ServerFailure, s};
  if (s == 0) return {StatusKind::Retry, RetryReason::NoReply, s};
  return {StatusKind::Refused, std::nullopt, s};
}

ProviderRules Provider::upload_rules() const { return ProviderRules{12, "CODE=", gotphoto_upload()}; }

pexa_core::Result<pexa_core::roster::Roster, pexa_core::roster::RosterError> Provider::section_dimensions(
    std::vector<RosterSubject> subjects) const {
  const std::vector<std::string> labels = dimension_labels();
  const ProviderCapabilities caps = capabilities();
  return pexa_core::roster::sections_from_fields(std::move(subjects), labels, caps);
}

// ---- GotPhoto ----

std::string GotPhoto::display_name() const { return "GotPhoto"; }
std::vector<std::string> GotPhoto::dimension_labels() const { return {"Institution", "Group", "Teacher"}; }
std::string GotPhoto::top_dimension() const { return "Institution"; }
std::vector<std::pair<std::string, std::string>> GotPhoto::album_field_labels() const {
  return {{"group", "Group"}, {"teacher", "Teacher"}};
}

ProviderRequest GotPhoto::jobs_request(std::string_view token, std::uint32_t page, std::uint32_t limit,
                                       std::optional<JobStatus> status) const {
  return gotphoto::jobs_request(endpoints_, token, page, limit, status);
}
Reading<std::vector<JobRecord>> GotPhoto::parse_jobs(const ProviderReply& reply) const {
  return gotphoto::parse_jobs(reply);
}
ProviderRequest GotPhoto::clients_request(std::string_view token, std::uint32_t page, std::uint32_t limit) const {
  return gotphoto::clients_request(endpoints_, token, page, limit);
}
Reading<std::vector<ClientRecord>> GotPhoto::parse_clients(const ProviderReply& reply) const {
  return gotphoto::parse_clients(reply);
}
ProviderRequest GotPhoto::subjects_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                           std::uint32_t limit) const {
  return gotphoto::subjects_request(endpoints_, token, job, page, limit);
}
Reading<std::vector<RosterSubject>> GotPhoto::parse_subjects(const ProviderReply& reply) const {
  return gotphoto::parse_subjects(reply);
}
Reading<std::vector<SubjectIdentifier>> GotPhoto::parse_subject(const ProviderReply& reply) const {
  return gotphoto::parse_subject(reply);
}
std::optional<ProviderRequest> GotPhoto::subject_write_request(std::string_view token,
                                                               const SubjectWrite& write) const {
  return gotphoto::subject_write_request(endpoints_, token, write);
}
Reading<SubjectWrite> GotPhoto::advance_subject_write(SubjectWrite write, const ProviderReply& reply) const {
  return gotphoto::advance_subject_write(std::move(write), reply);
}
std::optional<ProviderRequest> GotPhoto::update_subject_request(std::string_view token, std::int64_t job,
                                                                std::int64_t subject, const SubjectEdit& edit) const {
  return gotphoto::update_subject_request(endpoints_, token, job, subject, edit);
}
ProviderRequest GotPhoto::codes_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                        std::uint32_t limit) const {
  return gotphoto::codes_request(endpoints_, token, job, page, limit);
}
Reading<std::vector<CodeEntry>> GotPhoto::parse_codes(const ProviderReply& reply) const {
  return gotphoto::parse_codes(reply);
}
ProviderRequest GotPhoto::code_ids_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                           std::uint32_t limit) const {
  return gotphoto::code_ids_request(endpoints_, token, job, page, limit);
}
Reading<std::vector<PasswordEntry>> GotPhoto::parse_code_ids(const ProviderReply& reply) const {
  return gotphoto::parse_code_ids(reply);
}
ProviderRequest GotPhoto::code_request(std::string_view token, std::int64_t id) const {
  return gotphoto::code_request(endpoints_, token, id);
}
Reading<PasswordReading> GotPhoto::parse_code(const ProviderReply& reply, std::int64_t id) const {
  return gotphoto::parse_code(reply, id);
}
ProviderRequest GotPhoto::code_text_request(std::string_view token, std::int64_t id) const {
  return gotphoto::code_text_request(endpoints_, token, id);
}
Reading<CodeReading> GotPhoto::parse_code_text(const ProviderReply& reply, std::int64_t id) const {
  return gotphoto::parse_code_text(reply, id);
}
ProviderRequest GotPhoto::albums_request(std::string_view token, std::int64_t job, std::uint32_t page,
                                         std::uint32_t limit) const {
  return gotphoto::albums_request(endpoints_, token, job, page, limit);
}
Reading<std::vector<AlbumRow>> GotPhoto::parse_albums(const ProviderReply& reply) const {
  return gotphoto::parse_albums(reply);
}
ProviderRequest GotPhoto::album_request(std::string_view token, std::int64_t job, std::int64_t album) const {
  return gotphoto::album_request(endpoints_, token, job, album);
}
Reading<AlbumRow> GotPhoto::parse_album(const ProviderReply& reply) const { return gotphoto::parse_album(reply); }
ProviderRequest GotPhoto::create_album_request(std::string_view token, std::int64_t job, std::string_view name) const {
  return gotphoto::create_album_request(endpoints_, token, job, name);
}
Reading<std::int64_t> GotPhoto::parse_created_album(const ProviderReply& reply) const {
  return gotphoto::parse_created_album(reply);
}
pexa_core::Result<MultipartRequest, MultipartRefusal> GotPhoto::upload_photo_request(std::string_view token,
                                                                                     std::int64_t album,
                                                                                     const PhotoFile& file,
                                                                                     std::uint32_t order,
                                                                                     bool group) const {
  return gotphoto::upload_photo_request(endpoints_, token, album, file, order, group);
}
Reading<std::string> GotPhoto::parse_uploaded_photo(const ProviderReply& reply) const {
  return gotphoto::parse_uploaded_photo(reply);
}
pexa_core::Result<MultipartRequest, MultipartRefusal> GotPhoto::replace_photo_request(std::string_view token,
                                                                                      std::string_view photo,
                                                                                      const PhotoFile& file) const {
  return gotphoto::replace_photo_request(endpoints_, token, photo, file);
}
Reading<pexa_core::Unit> GotPhoto::parse_replaced_photo(const ProviderReply& reply, std::string_view photo) const {
  return gotphoto::parse_replaced_photo(reply, photo);
}
ProviderRequest GotPhoto::album_photos_request(std::string_view token, std::int64_t job, std::int64_t album,
                                               std::uint32_t page, std::uint32_t limit) const {
  return gotphoto::album_photos_request(endpoints_, token, job, album, page, limit);
}
Reading<PhotoPage> GotPhoto::parse_album_photos(const ProviderReply& reply) const {
  return gotphoto::parse_album_photos(reply);
}
ProviderRequest GotPhoto::assign_photo_request(std::string_view token, std::int64_t code,
                                               std::string_view photo) const {
  return gotphoto::assign_photo_request(endpoints_, token, code, photo);
}
Reading<pexa_core::Unit> GotPhoto::parse_assign_photo(const ProviderReply& reply, std::int64_t code) const {
  return gotphoto::parse_assign_photo(reply, code);
}
ProviderRequest GotPhoto::code_photos_request(std::string_view token, std::int64_t code, std::uint32_t expected) const {
  return gotphoto::code_photos_request(endpoints_, token, code, expected);
}
Reading<CodePhotoList> GotPhoto::parse_code_photos(const ProviderReply& reply) const {
  return gotphoto::parse_code_photos(reply);
}
ProviderRequest GotPhoto::quota_request(std::string_view token, std::int64_t account) const {
  return gotphoto::quota_request(endpoints_, token, account);
}
Reading<QuotaRecord> GotPhoto::parse_quota(const ProviderReply& reply) const { return gotphoto::parse_quota(reply); }
ProviderRequest GotPhoto::job_status_request(std::string_view token, std::int64_t job) const {
  return gotphoto::job_status_request(endpoints_, token, job);
}
Reading<std::optional<JobStatus>> GotPhoto::parse_job_status(const ProviderReply& reply, std::int64_t job) const {
  return gotphoto::parse_job_status(reply, job);
}

}  // namespace pexa_provider

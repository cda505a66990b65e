#include "store/ledger/upload_lines.hpp"

#include <array>

#include "core/json_text.hpp"
#include "store/scan/direct_cursor.hpp"

namespace pexa_store::upload_ledger {

namespace json = pexa_core::json;
using pexa_core::err;

namespace {

constexpr std::array<std::string_view, kKinds> kKindNames = {
    "begun", "ended", "planned", "named", "sending", "answered", "failed", "adopted", "filed", "read-back", "refused",
    "to-fix", "read-back-due", "gone", "fix-seen", "moved", "stored", "fix-done", "spent", "let-go", "stopped", "cleared"};
const std::vector<std::string_view> kRefusals = {"code-remains", "unreadable"};
const std::vector<std::string_view> kFailures = {"refused", "not-sent", "unreadable", "not-filed",
                                                 "filings-will-not-read", "never-answered", "did-not-settle", "unplaced"};
const std::vector<std::string_view> kFixes = {"move", "replace-code", "delete", "maybe-duplicate"};
const std::vector<std::string_view> kWrongs = {"filed-under-somebody-else", "in-another-album", "no-longer-delivered",
                                               "kind-changed"};
const std::vector<std::string_view> kRemedies = {"free-space", "sign-in-again", "download-again",
                                                 "try-later", "contact-support", "album-for-everyone"};
const std::vector<std::string_view> kCauses = {
    "not-kept", "not-this-job", "ledger-unreadable", "ledger-not-kept", "no-room", "job-not-found",
    "album-not-found", "into-album-for-everyone", "album-not-made", "album-will-not-list", "passwords-changed",
    "refused", "faulted", "no-stop", "login-refused", "unreachable", "queue-not-kept"};
const std::vector<std::string_view> kHows = {"read-back", "discarded"};

// ---- Writing ----

namespace json_text = pexa_core::json_text;

void write_failed_why(std::string& out, const FailedWhy& w);
void write_failed_frame(std::string& out, const FailedFrame& f);
void write_remedy(std::string& out, const Remedy& r);

// The values nested in lines, for the writer.
struct Nested {
  void operator()(std::string& out, const SizeCrc& v) const { write_size_crc(out, v); }
  void operator()(std::string& out, const FailedWhy& w) const { write_failed_why(out, w); }
  void operator()(std::string& out, const FailedFrame& f) const { write_failed_frame(out, f); }
  void operator()(std::string& out, const Remedy& r) const { write_remedy(out, r); }
  void operator()(std::string& out, const SubjectOf& s) const {
    json_text::object(out, *this, "password", s.password, "subject", s.subject);
  }
};

// `,"name":value` for each name and value given.
template <class... M>
void members(std::string& out, const M&... m) {
  json_text::members(out, Nested{}, m...);
}
// A list member, left out when the list is empty.
template <class T>
void member_list(std::string& out, std::string_view name, const std::vector<T>& list) {
  if (!list.empty()) members(out, name, list);
}
void member_flag(std::string& out, std::string_view name, bool v) {
  if (v) members(out, name, true);
}

void write_failed_why(std::string& out, const FailedWhy& w) {
  json_text::open_tagged(out, "failure", kFailures[static_cast<std::size_t>(w.arm)]);
  switch (w.arm) {
    case FailedWhy::Arm::Refused:
    case FailedWhy::Arm::NotFiled:
    case FailedWhy::Arm::NeverAnswered: members(out, "status", w.status); break;
    case FailedWhy::Arm::NotSent: members(out, "refusal", refusal_name(w.refusal)); break;
    default: break;
  }
  out += '}';
}

void write_failed_frame(std::string& out, const FailedFrame& f) {
  // A frame without a reason is only a record's own reading; lines always carry one.
  json_text::open(out, "frame");
  json_text::string(out, f.frame);
  members(out, "why", f.why.value_or(FailedWhy{}));
  member_list(out, "passwords", f.passwords);
  member_flag(out, "group", f.group);
  out += '}';
}

void write_remedy(std::string& out, const Remedy& r) {
  json_text::open_tagged(out, "remedy", kRemedies[static_cast<std::size_t>(r.arm)]);
  if (r.arm == Remedy::Arm::FreeSpace) members(out, "needed", r.needed, "free", r.free);
  else if (r.arm == Remedy::Arm::AlbumForEveryone) members(out, "albums", r.albums);
  out += '}';
}

void write_fix_tail(std::string& out, const Fix& f, const FixAbout& a) {
  members(out, "fix", kFixes[static_cast<std::size_t>(f.arm)]);
  if (f.arm == Fix::Arm::Move || f.arm == Fix::Arm::ReplaceCode) {
    members(out, "from", f.from, "to", f.to);
  } else if (f.arm == Fix::Arm::Delete) {
    members(out, "why", kWrongs[static_cast<std::size_t>(f.why)]);
  }
  if (a.empty()) return;
  json_text::key(out, "about");
  out += '{';
  std::string inner;
  member_list(inner, "filed", a.filed);
  member_list(inner, "wanted", a.wanted);
  member_flag(inner, "group", a.group);
  if (a.album) members(inner, "album", *a.album);
  if (a.belongs_in) members(inner, "belongs_in", *a.belongs_in);
  out.append(inner, 1);  // drop the leading comma
  out += '}';
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return false;
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// ---- Reading ----

Error fail(std::string message) { return Error{std::move(message), std::nullopt}; }

// An arm given by name or by its position in declaration order.
Read<std::size_t> read_arm_name(const Value& v, const std::vector<std::string_view>& names, std::string_view type) {
  if (v.kind == Value::Kind::Integer && !v.negative) {
    if (v.magnitude < names.size()) return static_cast<std::size_t>(v.magnitude);
    return err(fail("variant index " + std::to_string(v.magnitude) + " out of range for " + std::string(type)));
  }
  if (!v.is_string()) return err(json::invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == v.string) return i;
  }
  std::vector<std::string> accepted(names.begin(), names.end());
  return err(json::unknown_variant(v.string, accepted, v));
}

// A unit enumeration: a bare string (or position), or an object with one key, the arm, whose
// value is null.
Read<std::size_t> read_unit(const Value& v, const std::vector<std::string_view>& names, std::string_view type) {
  if (v.is_object()) {
    if (v.members.size() != 1 || !v.members[0].second.is_null()) return err(json::invalid_type(v, type));
    return read_arm_name(Value::of_string(v.members[0].first), names, type);
  }
  return read_arm_name(v, names, type);
}

// The members of one object, looked up by name: a name given twice is refused when it is read.
class Members {
 public:
  explicit Members(const Value& obj) : obj_(obj) {}
  // The member's value, nullptr when absent.
  Read<const Value*> get(std::string_view name) const {
    const Value* found = nullptr;
    for (const auto& [n, v] : obj_.members) {
      if (n != name) continue;
      if (found) return err(json::duplicate_field(name, v));
      found = &v;
    }
    return found;
  }
  template <class T, class F>
  std::optional<Error> req(std::string_view name, T& out, F reader) const {
    auto v = get(name);
    if (!v) return std::move(v).error();
    if (!*v) return json::missing_field(name, obj_);
    auto r = reader(**v);
    if (!r) return std::move(r).error();
    out = std::move(r).value();
    return std::nullopt;
  }
  // Absent (or null, when `null_is_none`) leaves `out` as it is.
  template <class T, class F>
  std::optional<Error> opt(std::string_view name, T& out, F reader, bool null_is_none) const {
    auto v = get(name);
    if (!v) return std::move(v).error();
    if (!*v || (null_is_none && (*v)->is_null())) return std::nullopt;
    auto r = reader(**v);
    if (!r) return std::move(r).error();
    out = std::move(r).value();
    return std::nullopt;
  }

 private:
  const Value& obj_;
};

#define PEXA_TRY(expr)                            \
  do {                                            \
    if (auto e_ = (expr)) return err(std::move(*e_)); \
  } while (0)

Read<std::vector<std::int64_t>> read_i64_list(const Value& v) {
  return json::read_array<std::int64_t>(v, "a sequence", [](const Value& x) { return json::as_i64(x); });
}
Read<std::vector<std::string>> read_string_list(const Value& v) {
  return json::read_array<std::string>(v, "a sequence", [](const Value& x) { return json::as_string(x); });
}
Read<std::string> read_photo(const Value& v) {
  if (!v.is_string()) return err(json::invalid_type(v, "a photo id"));
  return parse_photo_id(v.string);
}
Read<std::optional<std::string>> read_opt_photo(const Value& v) {
  auto r = read_photo(v);
  if (!r) return err(std::move(r).error());
  return std::optional<std::string>(std::move(r).value());
}
Read<std::optional<std::string>> read_opt_string(const Value& v) {
  auto r = json::as_string(v);
  if (!r) return err(std::move(r).error());
  return std::optional<std::string>(std::move(r).value());
}
Read<std::optional<std::uint64_t>> read_opt_u64(const Value& v) {
  auto r = json::as_u64(v);
  if (!r) return err(std::move(r).error());
  return std::optional<std::uint64_t>(*r);
}
Read<std::optional<std::uint32_t>> read_order(const Value& v) {
  auto r = json::as_u32(v);
  if (!r) return err(std::move(r).error());
  if (*r == 0) return err(json::invalid_value(v, "an order from 1"));
  return std::optional<std::uint32_t>(*r);
}
Read<Wrong> read_wrong(const Value& v) {
  auto r = read_unit(v, kWrongs, "Wrong");
  if (!r) return err(std::move(r).error());
  return static_cast<Wrong>(*r);
}
Read<How> read_how(const Value& v) {
  auto r = read_arm_name(v, kHows, "How");
  if (!r) return err(std::move(r).error());
  return static_cast<How>(*r);
}

// The tag of a tagged object: there, once.
Read<std::size_t> read_tag(const Value& v, std::string_view tag, const std::vector<std::string_view>& names,
                           std::string_view type) {
  if (!v.is_object()) return err(json::invalid_type(v, std::string("internally tagged enum ") + std::string(type)));
  auto t = Members(v).get(tag);
  if (!t) return err(std::move(t).error());
  if (!*t) return err(json::missing_field(tag, v));
  return read_arm_name(**t, names, type);
}

Read<FixAbout> read_fix_about(const Value& v) {
  FixAbout a;
  if (v.is_array()) {
    if (v.items.size() != 5) {
      return err(fail("invalid length " + std::to_string(v.items.size()) + ", expected struct FixAbout with 5 elements"));
    }
    auto filed = read_i64_list(v.items[0]);
    if (!filed) return err(std::move(filed).error());
    auto wanted = read_i64_list(v.items[1]);
    if (!wanted) return err(std::move(wanted).error());
    auto group = json::as_bool(v.items[2]);
    if (!group) return err(std::move(group).error());
    a.filed = std::move(filed).value();
    a.wanted = std::move(wanted).value();
    a.group = *group;
    for (int i = 3; i < 5; ++i) {
      if (v.items[i].is_null()) continue;
      auto s = json::as_string(v.items[i]);
      if (!s) return err(std::move(s).error());
      (i == 3 ? a.album : a.belongs_in) = std::move(s).value();
    }
    return a;
  }
  if (!v.is_object()) return err(json::invalid_type(v, "struct FixAbout"));
  const Members m(v);
  PEXA_TRY(m.opt("filed", a.filed, read_i64_list, false));
  PEXA_TRY(m.opt("wanted", a.wanted, read_i64_list, false));
  PEXA_TRY(m.opt("group", a.group, json::as_bool, false));
  PEXA_TRY(m.opt("album", a.album, read_opt_string, true));
  PEXA_TRY(m.opt("belongs_in", a.belongs_in, read_opt_string, true));
  return a;
}

Read<SubjectOf> read_subject(const Value& v) {
  if (!v.is_object()) return err(json::invalid_type(v, "struct SubjectOf"));
  SubjectOf s;
  const Members m(v);
  PEXA_TRY(m.req("password", s.password, json::as_i64));
  PEXA_TRY(m.req("subject", s.subject, json::as_i64));
  return s;
}

Read<FailedFrame> read_failed_frame(const Value& v) {
  if (!v.is_object()) return err(json::invalid_type(v, "struct FailedFrame"));
  FailedFrame f;
  const Members m(v);
  PEXA_TRY(m.req("frame", f.frame, json::as_string));
  PEXA_TRY(m.req("why", f.why, [](const Value& x) -> Read<std::optional<FailedWhy>> {
    auto r = read_failed_why(x);
    if (!r) return err(std::move(r).error());
    return std::optional<FailedWhy>(*r);
  }));
  PEXA_TRY(m.opt("passwords", f.passwords, read_i64_list, false));
  PEXA_TRY(m.opt("group", f.group, json::as_bool, false));
  return f;
}

// The to-fix line's fix: "fix" names the arm; its fields stand beside it in the line.
std::optional<Error> read_fix_members(const Members& m, const Value& line, Fix& fix) {
  auto tag = m.get("fix");
  if (!tag) return std::move(tag).error();
  if (!*tag) return json::missing_field("fix", line);
  auto arm = read_arm_name(**tag, kFixes, "Fix");
  if (!arm) return std::move(arm).error();
  fix.arm = static_cast<Fix::Arm>(*arm);
  if (fix.arm == Fix::Arm::Move || fix.arm == Fix::Arm::ReplaceCode) {
    if (auto e = m.req("from", fix.from, json::as_i64)) return e;
    if (auto e = m.req("to", fix.to, json::as_i64)) return e;
  } else if (fix.arm == Fix::Arm::Delete) {
    if (auto e = m.req("why", fix.why, read_wrong)) return e;
  }
  return std::nullopt;
}

// The kind's own members, read from the held members of the line.
std::optional<Error> read_members(const Value& line, Event& e) {
  const Members m(line);
  auto frame = [&] { return m.req("frame", e.frame, json::as_string); };
  auto photo = [&] { return m.req("photo", e.photo, read_photo); };
  auto album = [&] { return m.req("album", e.album, json::as_i64); };
  auto name = [&] { return m.req("name", e.name, json::as_string); };
  auto frame_photo = [&]() -> std::optional<Error> {
    if (auto x = frame()) return x;
    return photo();
  };
  auto particulars = [&]() -> std::optional<Error> {  // sha256, sent, original
    if (auto x = m.req("sha256", e.sha256, json::as_string)) return x;
    if (auto x = m.req("sent", e.sent, read_size_crc)) return x;
    return m.req("original", e.original, read_size_crc);
  };
  auto flag = [&](std::string_view n, bool& out) { return m.opt(n, out, json::as_bool, false); };
  switch (e.kind) {
    case Kind::Begun: return m.opt("frames", e.frames, read_opt_u64, true);
    case Kind::Ended:
      if (auto x = m.req("how", e.how, read_how)) return x;
      if (auto x = m.opt("failed", e.failed, read_string_list, false)) return x;
      return m.opt("failures", e.failures, [](const Value& v) {
        return json::read_array<FailedFrame>(v, "a sequence", read_failed_frame);
      }, false);
    case Kind::Planned:
      if (auto x = m.req("bytes", e.bytes, json::as_u64)) return x;
      return m.opt("subjects", e.subjects, [](const Value& v) {
        return json::read_array<SubjectOf>(v, "a sequence", read_subject);
      }, false);
    case Kind::Named:
      if (auto x = frame()) return x;
      if (auto x = album()) return x;
      return name();
    case Kind::Sending:
      if (auto x = frame()) return x;
      if (auto x = album()) return x;
      if (auto x = name()) return x;
      if (auto x = particulars()) return x;
      if (auto x = m.opt("replacing", e.replacing, read_opt_photo, true)) return x;
      if (auto x = m.opt("order", e.order, read_order, true)) return x;
      return m.opt("album_name", e.album_name, read_opt_string, true);
    case Kind::Answered:
    case Kind::Gone:
    case Kind::FixSeen:
    case Kind::FixDone: return frame_photo();
    case Kind::Failed: return frame();
    case Kind::Adopted:
      if (auto x = frame()) return x;
      if (auto x = album()) return x;
      if (auto x = name()) return x;
      if (auto x = photo()) return x;
      if (auto x = particulars()) return x;
      return flag("ours", e.ours);
    case Kind::Filed:
    case Kind::ReadBack:
      if (auto x = frame_photo()) return x;
      return m.req("passwords", e.passwords, read_i64_list);
    case Kind::Refused:
      if (auto x = frame()) return x;
      if (auto x = m.req("sha256", e.sha256, json::as_string)) return x;
      return m.req("why", e.why, read_refusal);
    case Kind::ToFix:
      if (auto x = frame_photo()) return x;
      if (auto x = name()) return x;
      if (auto x = read_fix_members(m, line, e.fix)) return x;
      return m.opt("about", e.about, read_fix_about, false);
    case Kind::ReadBackDue:
      if (auto x = frame_photo()) return x;
      return flag("mismatch", e.mismatch);
    case Kind::Moved:
      if (auto x = frame_photo()) return x;
      if (auto x = album()) return x;
      if (auto x = name()) return x;
      return flag("adopted", e.adopted);
    case Kind::Stored:
      if (auto x = frame_photo()) return x;
      if (auto x = m.req("sent", e.sent, read_size_crc)) return x;
      return m.req("stored", e.stored, read_size_crc);
    case Kind::Spent:
      if (auto x = m.req("bytes", e.bytes, json::as_u64)) return x;
      return m.req("active_ms", e.active_ms, json::as_u64);
    case Kind::LetGo:
      if (auto x = m.req("to_fix", e.to_fix, json::as_u64)) return x;
      return m.req("failed", e.failed_count, json::as_u64);
    case Kind::Stopped:
      if (auto x = m.req("remedy", e.remedy, read_remedy)) return x;
      return m.req("cause", e.cause, read_stop_cause);
    case Kind::Cleared: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view kind_name(Kind k) { return kKindNames[static_cast<std::size_t>(k)]; }
std::string_view refusal_name(Refusal r) { return kRefusals[static_cast<std::size_t>(r)]; }
std::string_view stop_cause_name(StopCause::Arm a) { return kCauses[static_cast<std::size_t>(a)]; }

void write_size_crc(std::string& out, const SizeCrc& v) {
  json_text::object(out, Nested{}, "size", v.size, "crc", v.crc);
}

void write_stop_cause(std::string& out, const StopCause& c) {
  using A = StopCause::Arm;
  json_text::key(out, "cause");
  json_text::open_tagged(out, "cause", stop_cause_name(c.arm));
  switch (c.arm) {
    case A::LedgerNotKept:
    case A::QueueNotKept: members(out, "why", c.text); break;
    case A::NoRoom: members(out, "needed", c.needed, "free", c.free); break;
    case A::IntoAlbumForEveryone: members(out, "albums", c.albums); break;
    case A::AlbumNotMade:
    case A::Refused: members(out, "error", c.text); break;
    case A::AlbumWillNotList: members(out, "album", c.text); break;
    case A::PasswordsChanged: members(out, "password", c.text); break;
    case A::Faulted: members(out, "status", c.status); break;
    default: break;
  }
  out += '}';
}

pexa_core::Status<Error> write_event(std::string& out, const Row& row) {
  const std::size_t start = out.size();
  const Event& e = row.event;
  json_text::open(out, "at_ms");
  json_text::integer(out, row.at_ms);
  members(out, "kind", kind_name(e.kind));
  auto frame = [&] { members(out, "frame", e.frame); };
  auto photo = [&] { members(out, "photo", e.photo); };
  auto particulars = [&] {
    members(out, "sha256", e.sha256, "sent", e.sent, "original", e.original);
  };
  switch (e.kind) {
    case Kind::Begun:
      if (e.frames) members(out, "frames", *e.frames);
      break;
    case Kind::Ended:
      members(out, "how", kHows[static_cast<std::size_t>(e.how)]);
      member_list(out, "failed", e.failed);
      member_list(out, "failures", e.failures);
      break;
    case Kind::Planned:
      members(out, "bytes", e.bytes);
      member_list(out, "subjects", e.subjects);
      break;
    case Kind::Named:
      frame();
      members(out, "album", e.album, "name", e.name);
      break;
    case Kind::Sending:
      frame();
      members(out, "album", e.album, "name", e.name);
      particulars();
      members(out, "replacing", e.replacing);
      if (e.order) members(out, "order", *e.order);
      if (e.album_name) members(out, "album_name", *e.album_name);
      break;
    case Kind::Answered:
    case Kind::Gone:
    case Kind::FixSeen:
    case Kind::FixDone:
      frame();
      photo();
      break;
    case Kind::Failed: frame(); break;
    case Kind::Adopted:
      frame();
      members(out, "album", e.album, "name", e.name);
      photo();
      particulars();
      member_flag(out, "ours", e.ours);
      break;
    case Kind::Filed:
    case Kind::ReadBack:
      frame();
      photo();
      members(out, "passwords", e.passwords);
      break;
    case Kind::Refused:
      frame();
      members(out, "sha256", e.sha256, "why", refusal_name(e.why));
      break;
    case Kind::ToFix:
      frame();
      photo();
      members(out, "name", e.name);
      write_fix_tail(out, e.fix, e.about);
      break;
    case Kind::ReadBackDue:
      frame();
      photo();
      member_flag(out, "mismatch", e.mismatch);
      break;
    case Kind::Moved:
      frame();
      photo();
      members(out, "album", e.album, "name", e.name);
      member_flag(out, "adopted", e.adopted);
      break;
    case Kind::Stored:
      frame();
      photo();
      members(out, "sent", e.sent, "stored", e.stored);
      break;
    case Kind::Spent:
      members(out, "bytes", e.bytes, "active_ms", e.active_ms);
      break;
    case Kind::LetGo:
      members(out, "to_fix", e.to_fix, "failed", e.failed_count);
      break;
    case Kind::Stopped:
      members(out, "remedy", e.remedy);
      write_stop_cause(out, e.cause);
      break;
    case Kind::Cleared: break;
  }
  out += '}';
  if (!valid_utf8(std::string_view(out).substr(start))) {
    out.resize(start);
    return err(fail("a text of the line is not UTF-8"));
  }
  return pexa_core::Unit{};
}

std::optional<Row> read_written_line(std::string_view line) {
  // A run's start names every frame of the plan, a season's some eighty thousand lines at once,
  // and the uploads board reads each of them again as it follows the file.
  pexa_store::scan::direct::Cursor c(line);
  Row row;
  Event& e = row.event;
  e.kind = Kind::Named;
  if (!c.take("{\"at_ms\":") || !c.i64(row.at_ms) || !c.take(",\"kind\":\"named\",\"frame\":") || !c.text(e.frame) ||
      !c.take(",\"album\":") || !c.i64(e.album) || !c.take(",\"name\":") || !c.text(e.name) || !c.take("}") ||
      !c.done())
    return std::nullopt;
  return row;
}

Read<Row> parse_line(std::string_view line) {
  if (auto row = read_written_line(line)) return std::move(*row);
  return parse_line_generally(line);
}

Read<Row> parse_line_generally(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return err(std::move(parsed).error());
  const Value& v = *parsed;
  if (!v.is_object()) return err(json::invalid_type(v, "a ledger line"));
  const Members m(v);
  Row row;
  if (auto e = m.req("at_ms", row.at_ms, json::as_i64)) return err(std::move(*e));
  std::size_t kind = 0;
  if (auto e = m.req("kind", kind, [](const Value& k) { return read_arm_name(k, {kKindNames.begin(), kKindNames.end()}, "Event"); })) {
    return err(std::move(*e));
  }
  row.event.kind = static_cast<Kind>(kind);
  if (auto e = read_members(v, row.event)) return err(std::move(*e));
  return row;
}

Read<SizeCrc> read_size_crc(const Value& v) {
  SizeCrc s;
  if (v.is_array()) {
    if (v.items.size() != 2) {
      return err(fail("invalid length " + std::to_string(v.items.size()) + ", expected struct SizeCrc with 2 elements"));
    }
    auto size = json::as_u64(v.items[0]);
    if (!size) return err(std::move(size).error());
    auto crc = json::as_u32(v.items[1]);
    if (!crc) return err(std::move(crc).error());
    return SizeCrc{*size, *crc};
  }
  if (!v.is_object()) return err(json::invalid_type(v, "struct SizeCrc"));
  const Members m(v);
  PEXA_TRY(m.req("size", s.size, json::as_u64));
  PEXA_TRY(m.req("crc", s.crc, json::as_u32));
  return s;
}

Read<Refusal> read_refusal(const Value& v) {
  auto r = read_unit(v, kRefusals, "Refusal");
  if (!r) return err(std::move(r).error());
  return static_cast<Refusal>(*r);
}

Read<FailedWhy> read_failed_why(const Value& v) {
  auto arm = read_tag(v, "failure", kFailures, "FailedWhy");
  if (!arm) return err(std::move(arm).error());
  FailedWhy w;
  w.arm = static_cast<FailedWhy::Arm>(*arm);
  const Members m(v);
  switch (w.arm) {
    case FailedWhy::Arm::Refused:
    case FailedWhy::Arm::NotFiled:
    case FailedWhy::Arm::NeverAnswered: PEXA_TRY(m.req("status", w.status, json::as_u16)); break;
    case FailedWhy::Arm::NotSent: PEXA_TRY(m.req("refusal", w.refusal, read_refusal)); break;
    default: break;
  }
  return w;
}

Read<std::string> parse_photo_id(std::string_view text) {
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  auto bad = [] { return err(fail("not a photo id")); };
  if (text.size() != 36) return bad();
  std::string out(text);
  std::size_t at = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g > 0) {
      if (out[at] != '-') return bad();
      ++at;
    }
    for (std::size_t i = 0; i < kGroups[g]; ++i, ++at) {
      char& c = out[at];
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return bad();
    }
  }
  return out;
}

Read<Remedy> read_remedy(const Value& v) {
  auto arm = read_tag(v, "remedy", kRemedies, "Remedy");
  if (!arm) return err(std::move(arm).error());
  Remedy r;
  r.arm = static_cast<Remedy::Arm>(*arm);
  const Members m(v);
  if (r.arm == Remedy::Arm::FreeSpace) {
    PEXA_TRY(m.req("needed", r.needed, json::as_u64));
    PEXA_TRY(m.req("free", r.free, json::as_u64));
  } else if (r.arm == Remedy::Arm::AlbumForEveryone) {
    PEXA_TRY(m.req("albums", r.albums, read_string_list));
  }
  return r;
}

Read<StopCause> read_stop_cause(const Value& v) {
  using A = StopCause::Arm;
  auto arm = read_tag(v, "cause", kCauses, "StopCause");
  if (!arm) return err(std::move(arm).error());
  StopCause c;
  c.arm = static_cast<A>(*arm);
  const Members m(v);
  switch (c.arm) {
    case A::LedgerNotKept:
    case A::QueueNotKept: PEXA_TRY(m.req("why", c.text, json::as_string)); break;
    case A::NoRoom:
      PEXA_TRY(m.req("needed", c.needed, json::as_u64));
      PEXA_TRY(m.req("free", c.free, json::as_u64));
      break;
    case A::IntoAlbumForEveryone: PEXA_TRY(m.req("albums", c.albums, read_string_list)); break;
    case A::AlbumNotMade:
    case A::Refused: PEXA_TRY(m.req("error", c.text, json::as_string)); break;
    case A::AlbumWillNotList: PEXA_TRY(m.req("album", c.text, json::as_string)); break;
    case A::PasswordsChanged: PEXA_TRY(m.req("password", c.text, json::as_string)); break;
    case A::Faulted: PEXA_TRY(m.req("status", c.status, json::as_u16)); break;
    default: break;
  }
  return c;
}

}  // namespace pexa_store::upload_ledger

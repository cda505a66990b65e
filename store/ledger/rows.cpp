#include "store/ledger/rows.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/crypto.hpp"
#include "platform/append.hpp"
#include "platform/file.hpp"
#include "platform/stamped.hpp"
#include "store/scan/direct_cursor.hpp"

namespace pexa_store::ledger {

namespace json = pexa_core::json;

namespace {

void put_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void put_digest(std::string& out, const Digest& d) {
  if (d.bytes()) {
    out.push_back('"');
    d.append_text(out);
    out.push_back('"');
  } else {
    put_string(out, d.text());
  }
}

// Builds one compact object member by member.
class Line {
 public:
  Line() { out_.push_back('{'); }
  Line& key(std::string_view k) {
    if (out_.size() > 1) out_.push_back(',');
    put_string(out_, k);
    out_.push_back(':');
    return *this;
  }
  Line& str(std::string_view k, std::string_view v) {
    key(k);
    put_string(out_, v);
    return *this;
  }
  Line& digest(std::string_view k, const Digest& v) {
    key(k);
    put_digest(out_, v);
    return *this;
  }
  template <class T>
  Line& num(std::string_view k, T v) {
    key(k);
    out_ += std::to_string(v);
    return *this;
  }
  Line& raw(std::string_view k, std::string_view v) {
    key(k);
    out_ += v;
    return *this;
  }
  std::string done() {
    out_.push_back('}');
    return std::move(out_);
  }

 private:
  std::string out_;
};

std::string fingerprint_text(const Fingerprint& f) {
  return Line().digest("sha256", f.sha256).num("size", f.size).num("mtime_ms", f.mtime_ms).done();
}

// A repeated member name anywhere in the object refuses it.
std::optional<json::Error> no_repeats(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  std::set<std::string_view> seen;
  for (const auto& [name, value] : v.members) {
    if (!seen.insert(name).second) return json::duplicate_field(name, value);
  }
  return std::nullopt;
}

json::Read<Digest> read_digest(const json::Value& v) {
  auto s = json::as_string(v);
  if (!s) return pexa_core::err(s.error());
  return Digest(*s);
}

json::Field req_digest(std::string_view name, Digest& out) { return json::bind_required(name, out, read_digest); }
json::Field opt_digest(std::string_view name, std::optional<Digest>& out) {
  return json::bind_optional(name, out, read_digest);
}

json::Read<Fingerprint> read_fingerprint(const json::Value& v) {
  if (auto e = no_repeats(v)) return pexa_core::err(*e);
  Fingerprint f;
  if (auto e = json::read_fields(v, "struct Fingerprint",
                                 {req_digest("sha256", f.sha256), json::req_u64("size", f.size),
                                  json::req_i64("mtime_ms", f.mtime_ms)}))
    return pexa_core::err(*e);
  return f;
}

json::Read<TagOrigin> read_tag_origin(const json::Value& v) {
  if (auto e = no_repeats(v)) return pexa_core::err(*e);
  TagOrigin t;
  std::optional<bool> unknown;
  if (auto e = json::read_fields(v, "struct TagOrigin",
                                 {req_digest("backup_key", t.backup_key),
                                  req_digest("codes_sha256", t.codes_sha256),
                                  json::bind_optional("unknown", unknown, json::as_bool)}))
    return pexa_core::err(*e);
  t.unknown = unknown.value_or(false);
  return t;
}

json::Read<std::vector<std::int64_t>> read_subjects(const json::Value& v) {
  if (!v.is_array()) return pexa_core::err(json::invalid_type(v, "a sequence"));
  std::vector<std::int64_t> out;
  for (const auto& item : v.items) {
    auto n = json::as_i64(item);
    if (!n) return pexa_core::err(n.error());
    out.push_back(*n);
  }
  return out;
}

json::Read<RowKind> read_kind(const json::Value& v) {
  auto s = json::as_string(v);
  if (!s) return pexa_core::err(s.error());
  if (*s == "committed") return RowKind::Committed;
  if (*s == "restored") return RowKind::Restored;
  if (*s == "rebased") return RowKind::Rebased;
  return pexa_core::err(json::unknown_variant(*s, {"committed", "restored", "rebased"}, v));
}

json::Read<json::Value> parse_object(std::string_view line) {
  auto v = json::parse(line, 10'000);
  if (!v) return v;
  if (!v->is_object()) return pexa_core::err(json::invalid_type(*v, "a map"));
  if (auto e = no_repeats(*v)) return pexa_core::err(*e);
  return v;
}

}  // namespace

std::optional<Digest> LedgerRow::as_left_sha256() const {
  switch (kind) {
    case RowKind::Committed: return after.sha256;
    case RowKind::Restored: return before.sha256;
    case RowKind::Rebased: break;
  }
  return std::nullopt;
}

std::string_view kind_name(RowKind kind) {
  switch (kind) {
    case RowKind::Committed: return "committed";
    case RowKind::Restored: return "restored";
    case RowKind::Rebased: return "rebased";
  }
  return "committed";
}

std::string row_line(const LedgerRow& r) {
  Line l;
  l.str("photo", r.photo).str("kind", kind_name(r.kind));
  l.raw("before", fingerprint_text(r.before)).raw("after", fingerprint_text(r.after));
  l.digest("scan_sha256", r.scan_sha256);
  if (r.backup_key) l.digest("backup_key", *r.backup_key);
  if (r.tag_origin) {
    Line t;
    t.digest("backup_key", r.tag_origin->backup_key).digest("codes_sha256", r.tag_origin->codes_sha256);
    t.raw("unknown", r.tag_origin->unknown ? "true" : "false");
    l.raw("tag_origin", t.done());
  }
  if (r.written_codes_sha256) l.digest("written_codes_sha256", *r.written_codes_sha256);
  l.num("at_ms", r.at_ms);
  if (r.review_ms) l.num("review_ms", *r.review_ms);
  if (r.subjects) {
    std::string list = "[";
    for (std::size_t i = 0; i < r.subjects->size(); ++i) {
      if (i) list.push_back(',');
      list += std::to_string((*r.subjects)[i]);
    }
    list.push_back(']');
    l.raw("subjects", list);
  }
  if (r.header_sha256) l.digest("header_sha256", *r.header_sha256);
  if (r.scan_sample_sha256) l.digest("scan_sample_sha256", *r.scan_sample_sha256);
  return l.done() + "\n";
}

std::string known_line(const Known& k) {
  return Line()
             .str("photo", k.photo)
             .num("size", k.size)
             .num("mtime_ms", k.mtime_ms)
             .str("header_sha256", k.header_sha256)
             .str("scan_sample_sha256", k.scan_sample_sha256)
             .str("sha256", k.sha256)
             .done() +
         "\n";
}

namespace {

namespace direct = pexa_store::scan::direct;

bool direct_digest(direct::Cursor& c, Digest& out) {
  std::string_view v;
  if (!c.text(v)) return false;
  out = Digest(v);
  return true;
}

bool direct_fingerprint(direct::Cursor& c, Fingerprint& f) {
  return c.take("{\"sha256\":") && direct_digest(c, f.sha256) && c.take(",\"size\":") && c.u64(f.size) &&
         c.take(",\"mtime_ms\":") && c.i64(f.mtime_ms) && c.take("}");
}

bool direct_optional_digest(direct::Cursor& c, std::string_view key, std::optional<Digest>& out) {
  if (!c.take(key)) return true;
  Digest v;
  if (!direct_digest(c, v)) return false;
  out = std::move(v);
  return true;
}

// The row of a line exactly as `row_line` writes it (members in its order, no spaces, no
// escapes); none for any other line.
std::optional<LedgerRow> read_written_row(std::string_view line) {
  direct::Cursor c(line);
  LedgerRow r;
  std::string_view kind;
  if (!c.take("{\"photo\":") || !c.text(r.photo) || !c.take(",\"kind\":") || !c.text(kind)) return std::nullopt;
  if (kind == "committed") r.kind = RowKind::Committed;
  else if (kind == "restored") r.kind = RowKind::Restored;
  else if (kind == "rebased") r.kind = RowKind::Rebased;
  else return std::nullopt;
  if (!c.take(",\"before\":") || !direct_fingerprint(c, r.before) || !c.take(",\"after\":") ||
      !direct_fingerprint(c, r.after) || !c.take(",\"scan_sha256\":") || !direct_digest(c, r.scan_sha256))
    return std::nullopt;
  if (!direct_optional_digest(c, ",\"backup_key\":", r.backup_key)) return std::nullopt;
  if (c.take(",\"tag_origin\":")) {
    TagOrigin t;
    if (!c.take("{\"backup_key\":") || !direct_digest(c, t.backup_key) || !c.take(",\"codes_sha256\":") ||
        !direct_digest(c, t.codes_sha256) || !c.take(",\"unknown\":"))
      return std::nullopt;
    if (c.take("true")) t.unknown = true;
    else if (!c.take("false")) return std::nullopt;
    if (!c.take("}")) return std::nullopt;
    r.tag_origin = std::move(t);
  }
  if (!direct_optional_digest(c, ",\"written_codes_sha256\":", r.written_codes_sha256)) return std::nullopt;
  if (!c.take(",\"at_ms\":") || !c.i64(r.at_ms)) return std::nullopt;
  if (c.take(",\"review_ms\":")) {
    std::int64_t v = 0;
    if (!c.i64(v)) return std::nullopt;
    r.review_ms = v;
  }
  if (c.take(",\"subjects\":[")) {
    std::vector<std::int64_t> subjects;
    if (!c.take("]")) {
      do {
        std::int64_t v = 0;
        if (!c.i64(v)) return std::nullopt;
        subjects.push_back(v);
      } while (c.take(","));
      if (!c.take("]")) return std::nullopt;
    }
    r.subjects = std::move(subjects);
  }
  if (!direct_optional_digest(c, ",\"header_sha256\":", r.header_sha256) ||
      !direct_optional_digest(c, ",\"scan_sample_sha256\":", r.scan_sample_sha256) || !c.take("}") || !c.done())
    return std::nullopt;
  return r;
}

}  // namespace

json::Read<LedgerRow> parse_row(std::string_view line) {
  if (auto written = read_written_row(line)) return std::move(*written);
  return parse_row_generally(line);
}

json::Read<LedgerRow> parse_row_generally(std::string_view line) {
  auto v = parse_object(line);
  if (!v) return pexa_core::err(v.error());
  LedgerRow r;
  if (auto e = json::read_fields(
          *v, "struct LedgerRow",
          {json::req_string("photo", r.photo), json::bind_required("kind", r.kind, read_kind),
           json::bind_required("before", r.before, read_fingerprint),
           json::bind_required("after", r.after, read_fingerprint), req_digest("scan_sha256", r.scan_sha256),
           opt_digest("backup_key", r.backup_key), json::bind_optional("tag_origin", r.tag_origin, read_tag_origin),
           opt_digest("written_codes_sha256", r.written_codes_sha256), json::req_i64("at_ms", r.at_ms),
           json::opt_i64("review_ms", r.review_ms), json::bind_optional("subjects", r.subjects, read_subjects),
           opt_digest("header_sha256", r.header_sha256), opt_digest("scan_sample_sha256", r.scan_sample_sha256)}))
    return pexa_core::err(*e);
  return r;
}

json::Read<Known> parse_known(std::string_view line) {
  auto v = parse_object(line);
  if (!v) return pexa_core::err(v.error());
  Known k;
  if (auto e = json::read_fields(*v, "struct Known",
                                 {json::req_string("photo", k.photo), json::req_u64("size", k.size),
                                  json::req_i64("mtime_ms", k.mtime_ms),
                                  json::req_string("header_sha256", k.header_sha256),
                                  json::req_string("scan_sample_sha256", k.scan_sample_sha256),
                                  json::req_string("sha256", k.sha256)}))
    return pexa_core::err(*e);
  return k;
}

namespace {

// The rows of a ledger's whole lines as last read, with the length and digest of those lines (the
// rows stand for the text; the text itself is let go).
struct ParsedLines {
  std::size_t length = 0;
  pexa_core::crypto::Sha256 digest{};
  std::shared_ptr<const std::vector<LedgerRow>> rows;
};

// The last few ledgers read in this process. A ledger only grows, so a later read that finds the
// bytes parsed before still at the start of the file (the same length and digest) parses only the
// lines appended since; a file that differs in those bytes in any way is parsed whole again; a
// file whose stamp is the one it had when it was read is not read at all. What a read answers is
// exactly what parsing the whole file answers.
pexa_platform::StampedMemo<ParsedLines, ReadFailure>& parsed_ledgers() {
  static pexa_platform::StampedMemo<ParsedLines, ReadFailure> kept;
  return kept;
}

// Whether `p` is the only holder of what it points to, with every former holder's use of it
// done before this thread goes on. A count of one read alone orders nothing: a holder on another
// thread may have read the rows just before letting go. Once the count reads one no holder can
// come (the kept read was let go of), and a copy made and let go after that changes the count
// after every former holder's release, so what they did happens before what follows here.
template <class T>
bool held_alone(const std::shared_ptr<T>& p) {
  if (p.use_count() != 1) return false;
  { const std::shared_ptr<T> after_every_release = p; }
  return true;
}

// A ledger's rows parsed as its bytes arrive a piece at a time: only the line a piece's end cuts
// is held over, and the whole lines are hashed on the way. With an earlier read to build on, the
// digest of the bytes it parsed is checked as the hashing passes their end, and its rows taken in
// place of theirs when they match.
class PieceParser {
 public:
  // `let_go` is called once the file is known to hold the earlier bytes and more: what else holds
  // the earlier read lets go of it, so that its rows may be moved rather than copied.
  PieceParser(std::vector<LedgerRow>& rows, std::shared_ptr<const ParsedLines> before, std::function<void()> let_go)
      : rows_(rows), before_(std::move(before)), prefix_left_(before_ ? before_->length : 0), let_go_(std::move(let_go)) {}

  // False once the read should stop: a whole line that does not parse, or bytes that are not the
  // earlier read's.
  bool take(std::string_view piece, std::uint64_t size) {
    if (prefix_left_ > 0) {
      const std::size_t n = std::min(prefix_left_, piece.size());
      whole_.update(piece.substr(0, n));
      whole_length_ += n;
      prefix_left_ -= n;
      piece.remove_prefix(n);
      if (prefix_left_ > 0) return true;
      if (whole_.so_far() != before_->digest) {
        differs_ = true;
        return false;
      }
      earlier_due_ = true;
    }
    if (piece.empty()) return true;
    // A byte past the earlier read's: its rows are taken in only now, so that a read that finds
    // nothing appended answers them without a copy made and let go.
    if (earlier_due_) {
      earlier_due_ = false;
      reserve(size, before_->rows->size(), before_->length, before_->length);
      take_earlier_rows(size);
    }
    const auto last = piece.rfind('\n');
    if (last == std::string_view::npos) {
      held_.append(piece);
      return true;
    }
    if (!reserved_)
      reserve(size, static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n')), held_.size() + last + 1,
              whole_length_ + held_.size() + last + 1);
    whole_.update(held_);
    whole_.update(piece.substr(0, last + 1));
    whole_length_ += held_.size() + last + 1;
    std::size_t at = 0;
    if (!held_.empty()) {
      const auto nl = piece.find('\n');
      held_.append(piece.substr(0, nl));
      if (!line(held_)) return false;
      at = nl + 1;
    }
    while (at <= last) {
      const auto nl = piece.find('\n', at);
      if (!line(piece.substr(at, nl - at))) return false;
      at = nl + 1;
    }
    held_.assign(piece.substr(last + 1));
    return true;
  }

  const std::shared_ptr<const ParsedLines>& earlier() const { return before_; }
  // Whether the earlier read was let go of (it is to be kept anew).
  bool let_go_of_earlier() const { return let_went_; }
  // Whether the file began with the bytes the earlier read parsed (false without one).
  bool builds_on() const { return before_ && prefix_left_ == 0 && !differs_; }
  // Whether the file was shorter than those bytes or differed in them: it is to be parsed whole.
  bool parse_whole() const { return differs_ || prefix_left_ > 0; }
  const std::optional<std::string>& failure() const { return failure_; }
  std::size_t whole_length() const { return whole_length_; }
  pexa_core::crypto::Sha256 whole_digest() { return whole_.finish(); }
  // The last piece without its line feed.
  const std::string& tail() const { return held_; }

 private:
  // The earlier read's rows, moved where nothing else holds them (a read's rows are made mutable
  // for this), else copied. Only a file that holds more than those bytes lets go of them: a read
  // that finds nothing appended answers them as they are.
  void take_earlier_rows(std::uint64_t size) {
    if (size > before_->length) {
      let_go_();
      let_went_ = true;
    }
    if (let_went_ && held_alone(before_) && held_alone(before_->rows)) {
      auto& earlier = const_cast<std::vector<LedgerRow>&>(*before_->rows);  // NOLINT: made mutable, held by none
      rows_.insert(rows_.end(), std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()));
      std::vector<LedgerRow>().swap(earlier);
    } else {
      rows_.insert(rows_.end(), before_->rows->begin(), before_->rows->end());
    }
  }

  bool line(std::string_view text) {
    auto row = parse_row(text);
    if (!row) {
      failure_ = row.error().text();
      return false;
    }
    rows_.push_back(std::move(row).value());
    return true;
  }

  // Room for about every row at once, told from the file's size and the `lines` in the `bytes` seen
  // so far (the first `seen` of the file): a vector left to grow would hold up to twice the rows'
  // room.
  void reserve(std::uint64_t size, std::size_t lines, std::size_t bytes, std::uint64_t seen) {
    reserved_ = true;
    if (lines == 0 || bytes == 0) return;
    const std::uint64_t rest = size > seen ? size - seen : 0;
    const std::uint64_t more = rest * lines / bytes;
    rows_.reserve(rows_.size() + lines + static_cast<std::size_t>(more + more / 16));
  }

  std::vector<LedgerRow>& rows_;
  std::shared_ptr<const ParsedLines> before_;
  std::size_t prefix_left_;
  std::function<void()> let_go_;
  bool let_went_ = false;
  bool differs_ = false;
  bool reserved_ = false;
  bool earlier_due_ = false;
  pexa_core::crypto::Sha256Stream whole_;
  std::size_t whole_length_ = 0;
  std::string held_;
  std::optional<std::string> failure_;
};

pexa_core::Result<std::shared_ptr<const std::vector<LedgerRow>>, ReadFailure> read_rows_from(
    const std::filesystem::path& commit_file, const std::string& key, std::shared_ptr<const ParsedLines> before) {
  auto& kept = parsed_ledgers();
  std::vector<LedgerRow> rows;
  PieceParser parser(rows, std::move(before), [&] { kept.forget(key); });
  auto read = pexa_platform::read_stamped_pieces(commit_file, kept.began_ns(),
                                                 [&](std::string_view piece, std::uint64_t size) {
                                                   return parser.take(piece, size);
                                                 });
  if (!read) {
    kept.forget(key);
    if (read.error() == std::errc::no_such_file_or_directory || read.error() == std::errc::not_a_directory)
      return std::make_shared<const std::vector<LedgerRow>>();
    return pexa_core::err(ReadFailure{read.error(), read.error().message()});
  }
  if (parser.failure()) {
    kept.forget(key);
    return pexa_core::err(ReadFailure{std::make_error_code(std::errc::invalid_argument), *parser.failure()});
  }
  // Not the bytes parsed before after all: parsed whole, from a read of its own.
  if (parser.parse_whole()) return read_rows_from(commit_file, key, nullptr);
  const std::optional<pexa_platform::Stamp>& settled = *read;
  const std::size_t whole = parser.whole_length();
  const std::size_t before_length = parser.builds_on() ? parser.earlier()->length : 0;
  if (parser.builds_on() && whole == before_length && parser.tail().empty() && !parser.let_go_of_earlier()) {
    // Nothing appended since: the rows kept are the answer, shared rather than copied.
    if (settled) kept.keep(key, settled, nullptr, parser.earlier());
    return parser.earlier()->rows;
  }
  // Made mutable and handed out as constant: a later read may move the rows once nothing holds them.
  std::shared_ptr<const std::vector<LedgerRow>> whole_rows = std::make_shared<std::vector<LedgerRow>>(std::move(rows));
  const std::size_t from = before_length;
  if (whole > from || (parser.tail().empty() && settled) || parser.let_go_of_earlier()) {
    // A file of whole lines is kept as read, with its stamp once it settled; a torn tail is left
    // out of what is kept.
    const bool all = parser.tail().empty();
    kept.keep(key, all ? settled : std::nullopt, nullptr,
              std::make_shared<const ParsedLines>(ParsedLines{whole, parser.whole_digest(), whole_rows}));
  }
  if (!parser.tail().empty()) {
    if (auto row = parse_row(parser.tail())) {
      auto with_tail = *whole_rows;
      with_tail.push_back(std::move(row).value());
      return std::make_shared<const std::vector<LedgerRow>>(std::move(with_tail));
    }
  }
  return whole_rows;
}

}  // namespace

pexa_core::Result<std::shared_ptr<const std::vector<LedgerRow>>, ReadFailure> read_rows_shared(
    const std::filesystem::path& commit_file) {
  auto& kept = parsed_ledgers();
  if (const auto same = kept.unchanged(commit_file)) return same->rows;
  const std::string key = commit_file.string();
  return read_rows_from(commit_file, key, kept.earlier(key));
}

pexa_core::Result<std::vector<LedgerRow>, ReadFailure> read_rows(const std::filesystem::path& commit_file) {
  auto r = read_rows_shared(commit_file);
  if (!r) return pexa_core::err(std::move(r).error());
  return **r;
}

pexa_platform::IoStatus append_row_lines(const std::filesystem::path& commit_file, std::string_view lines) {
  return pexa_platform::append_lines(commit_file, lines,
                                     [](std::string_view tail) { return parse_row(tail).ok(); });
}

pexa_platform::IoStatus append_known_line(const std::filesystem::path& provenance_file, const Known& known) {
  return pexa_platform::append_lines(provenance_file, known_line(known),
                                     [](std::string_view tail) { return parse_known(tail).ok(); });
}

KnownLines parse_known_lines(std::string_view text) {
  std::map<std::string, Known> by_photo;
  std::size_t counted = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty()) continue;
    ++counted;
    if (auto k = parse_known(line)) by_photo.insert_or_assign(k->photo, std::move(k).value());
  }
  KnownLines out;
  out.wants_compacting = counted != by_photo.size();
  for (auto& [photo, k] : by_photo) out.records.push_back(std::move(k));
  return out;
}

std::string known_file_text(const std::vector<Known>& records) {
  std::string out;
  for (const auto& k : records) out += known_line(k);
  return out;
}

RowLookup::RowLookup(const std::vector<LedgerRow>& rows, const std::vector<Known>& known) : rows_(&rows) {
  by_photo_.reserve(rows.size());
  by_digest_.reserve(2 * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LedgerRow& r = rows[i];
    by_photo_[r.photo].push_back(i);
    by_digest_.insert_or_assign(&r.before.sha256, i);
    by_digest_.insert_or_assign(&r.after.sha256, i);
    sizes_.insert(r.kind == RowKind::Committed ? r.after.size : r.before.size);
  }
  known_.reserve(known.size());
  for (const Known& k : known) known_[k.photo].push_back(&k);
}

std::span<const std::size_t> RowLookup::of_photo(std::string_view photo) const {
  const auto it = by_photo_.find(photo);
  if (it == by_photo_.end()) return {};
  return it->second;
}

std::optional<std::size_t> RowLookup::last_knowing(const Digest& sha256) const {
  const auto it = by_digest_.find(&sha256);
  if (it == by_digest_.end()) return std::nullopt;
  return it->second;
}

std::span<const Known* const> RowLookup::known_of(std::string_view photo) const {
  const auto it = known_.find(photo);
  if (it == known_.end()) return {};
  return it->second;
}

std::optional<std::size_t> RowLookup::provenance_row(bool catalog_present, std::string_view photo,
                                                     const Digest& sha256) const {
  const auto& rows = *rows_;
  auto knows = [&](const LedgerRow& r) { return r.before.sha256 == sha256 || r.after.sha256 == sha256; };
  const auto own = of_photo(photo);
  if (!own.empty() && rows[own.back()].backup_key) {
    const Digest& k = *rows[own.back()].backup_key;
    for (auto i = own.rbegin(); i != own.rend(); ++i) {
      const auto& r = rows[*i];
      if (r.backup_key && *r.backup_key == k && knows(r)) return *i;
    }
    return std::nullopt;
  }
  if (!catalog_present) return last_knowing(sha256);
  for (auto i = own.rbegin(); i != own.rend(); ++i)
    if (knows(rows[*i])) return *i;
  return std::nullopt;
}

}  // namespace pexa_store::ledger

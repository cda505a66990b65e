#include "store/journal/journal_framing.hpp"

#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <utility>

#include "core/text.hpp"

namespace pexa_store {

namespace json = pexa_core::json;
using json::Value;

namespace {

constexpr std::uint32_t kMaxLine = std::numeric_limits<std::uint32_t>::max();

std::uint32_t line_number(std::size_t n) { return n > kMaxLine ? kMaxLine : static_cast<std::uint32_t>(n); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned 32-bit hexadecimal number: an optional "+", then one or more digits.
std::optional<std::uint32_t> read_checksum(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

bool repeats_a_member(const Value& v) {
  std::set<std::string_view> seen;
  for (const auto& m : v.members)
    if (!seen.insert(m.first).second) return true;
  return false;
}

// A line read as an unframed JSON header, for naming an older framing.
std::optional<Claim> read_unframed_claim(std::string_view raw) {
  if (!pexa_core::text::is_valid_utf8(raw)) return std::nullopt;
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.find('\t') != std::string_view::npos) return std::nullopt;
  return parse_journal_header(raw);
}

// The device and job a record names, for the checks against the header.
const std::string* device_of(const Record& r) {
  return std::visit([](const auto& p) -> const std::string* { return &p.device_id; }, r.arm);
}

}  // namespace

std::vector<JournalLine> split_journal_lines(std::string_view text) {
  std::vector<JournalLine> lines;
  std::uint64_t start = 0;
  std::size_t at = 0;
  auto advance = [](std::uint64_t s, std::size_t len) {
    const std::uint64_t step = static_cast<std::uint64_t>(len) + 1;
    return s > std::numeric_limits<std::uint64_t>::max() - step ? std::numeric_limits<std::uint64_t>::max() : s + step;
  };
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      lines.push_back({text.substr(at), start, false});
      break;
    }
    const std::string_view line = text.substr(at, lf - at);
    lines.push_back({line, start, true});
    start = advance(start, line.size());
    at = lf + 1;
  }
  if (!lines.empty() && lines.back().terminated && lines.back().text.empty()) lines.pop_back();
  return lines;
}

pexa_core::Result<std::string, FramingFault> frame_journal_line(std::string_view payload) {
  if (payload.find_first_of("\r\n") != std::string_view::npos) return pexa_core::err(FramingFault{FramingFault::LineBreak{}});
  std::string out = pexa_core::text::hex8(pexa_core::text::crc32(payload));
  out.reserve(payload.size() + 10);
  out.push_back('\t');
  out.append(payload);
  out.push_back('\n');
  return out;
}

pexa_core::Result<std::string_view, LineFault> unframe_journal_line(const JournalLine& line) {
  if (!line.terminated) return pexa_core::err(LineFault::Unterminated);
  std::string_view text = line.text;
  if (!pexa_core::text::is_valid_utf8(text)) return pexa_core::err(LineFault::NotFramed);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos || tab == 0) return pexa_core::err(LineFault::NotFramed);
  const auto sum = read_checksum(text.substr(0, tab));
  if (!sum) return pexa_core::err(LineFault::NotFramed);
  const std::string_view payload = text.substr(tab + 1);
  if (pexa_core::text::crc32(payload) != *sum) return pexa_core::err(LineFault::ChecksumMismatch);
  return payload;
}

std::optional<Claim> parse_journal_header(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed) return std::nullopt;
  const Value& v = *parsed;
  std::string record;
  Claim claim;
  if (v.is_array()) {
    if (v.items.size() != 3) return std::nullopt;
    auto r = json::as_string(v.items[0]);
    auto f = json::as_string(v.items[1]);
    auto n = json::as_u32(v.items[2]);
    if (!r || !f || !n) return std::nullopt;
    record = std::move(r).value();
    claim = Claim{std::move(f).value(), *n};
  } else {
    if (!v.is_object() || repeats_a_member(v)) return std::nullopt;
    if (json::read_fields(v, "struct Claim",
                          {json::req_string("record", record), json::req_string("format", claim.format),
                           json::req_u32("version", claim.version)}))
      return std::nullopt;
  }
  if (record != "header") return std::nullopt;
  return claim;
}

std::optional<Record> parse_record_line(std::string_view payload) {
  auto r = read_record(payload);
  if (!r) return std::nullopt;
  if (const auto* e = r->get<LogEvent>(); e != nullptr && e->seq == 0) return std::nullopt;
  return r;
}

namespace {

ParsedJournal parse_afresh(std::string_view text) {
  ParsedJournal out;
  const auto lines = split_journal_lines(text);
  std::optional<std::pair<std::string, std::int64_t>> noted;  // the first header's device and job

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t n = i + 1;
    std::optional<Record> record;
    LineFault fault = LineFault::NotARecord;
    auto payload = unframe_journal_line(lines[i]);
    if (payload) {
      record = parse_record_line(*payload);
      if (n == 1) out.first_line = parse_journal_header(*payload);
    } else {
      fault = payload.error();
    }
    if (n == 1 && !out.first_line) out.first_line = read_unframed_claim(lines[i].text);

    if (!record) {
      if (!out.damage)
        out.damage = Damage{lines[i].start, line_number(n), line_number(lines.size() - n + 1), fault};
      continue;
    }
    if (const auto* h = record->get<Header>(); h != nullptr && !noted) {
      noted.emplace(h->device_id, h->job_id);
    } else if (const auto* e = record->get<LogEvent>();
               e != nullptr && (!noted || (e->device_id == noted->first && e->job_id == noted->second))) {
      if (!out.highest_seq || e->seq > *out.highest_seq) out.highest_seq = e->seq;
    }
    if (!out.damage) out.records.push_back(std::move(*record));
  }

  const bool unreadable_first =
      out.first_line && !is_readable_framing(out.first_line->format, out.first_line->version);

  std::optional<std::size_t> first_header;
  for (std::size_t i = 0; i < out.records.size(); ++i) {
    if (out.records[i].is<Header>()) {
      first_header = i;
      break;
    }
  }
  if (first_header && *first_header == 0) {
    out.header = *out.records[0].get<Header>();
  } else if (first_header) {
    out.issues.push_back({JournalIssue::MissingHeader{line_number(*first_header + 1)}});
  } else if (!unreadable_first) {
    out.issues.push_back({JournalIssue::MissingHeader{std::nullopt}});
  }

  if (out.first_line) {
    if (out.first_line->format != kJournalFormat) out.issues.push_back({JournalIssue::OtherFormat{out.first_line->format}});
    if (!is_readable_framing(kJournalFormat, out.first_line->version))
      out.issues.push_back({JournalIssue::OtherVersion{out.first_line->version}});
  }

  if (out.header) {
    const Header& h = *out.header;
    const std::size_t checked = std::min<std::size_t>(out.records.size(), kMaxLine);
    for (std::size_t i = 0; i < checked; ++i) {
      const Record& r = out.records[i];
      if (r.is<Header>()) continue;
      const auto line = static_cast<std::uint32_t>(i + 1);
      bool foreign = *device_of(r) != h.device_id;
      if (const auto* e = r.get<LogEvent>()) foreign = foreign || e->job_id != h.job_id;
      if (foreign) {
        out.issues.push_back({JournalIssue::ForeignLine{line}});
      } else if (const auto* s = r.get<StudioResolution>(); s != nullptr && s->studio_id != h.studio_id) {
        out.issues.push_back({JournalIssue::OtherStudio{line, h.studio_id, s->studio_id}});
      }
    }
  }
  return out;
}

// A journal's parse depends on its bytes alone, and the same journals are parsed again and again:
// twice by every placement read of a job (its events, then its sessions), at every sheet, move
// and reopening. The latest parses are kept with the bytes they came from, compared whole (a hash
// only finds the candidate), within a bound on the bytes kept.
class KeptParses {
 public:
  std::optional<ParsedJournal> find(std::string_view text) {
    return with_kept(text, [](const ParsedJournal& p) { return p; });
  }

  // How many records the kept parse of `text` holds, without copying it.
  std::optional<std::size_t> records_in(std::string_view text) {
    return with_kept(text, [](const ParsedJournal& p) { return p.records.size(); });
  }

  static bool keeps(std::string_view text) { return text.size() >= kSmallest && text.size() <= kMostBytes / 4; }

  void keep(std::string_view text, const ParsedJournal& parsed) {
    if (!keeps(text)) return;
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::lock_guard lock(mutex_);
    kept_.push_front({hash, std::string(text), parsed});
    bytes_ += text.size();
    while (bytes_ > kMostBytes || kept_.size() > kMostJournals) {
      bytes_ -= kept_.back().text.size();
      kept_.pop_back();
    }
  }

 private:
  template <class Take>
  auto with_kept(std::string_view text, Take take) -> std::optional<decltype(take(std::declval<const ParsedJournal&>()))> {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->hash != hash || it->text != text) continue;
      kept_.splice(kept_.begin(), kept_, it);
      return take(kept_.front().parsed);
    }
    return std::nullopt;
  }

  // A journal smaller than this parses faster than it is looked up and copied.
  static constexpr std::size_t kSmallest = 4 * 1024;
  static constexpr std::size_t kMostBytes = 24 * 1024 * 1024;
  static constexpr std::size_t kMostJournals = 256;
  struct Kept {
    std::size_t hash;
    std::string text;
    ParsedJournal parsed;
  };
  std::mutex mutex_;
  std::list<Kept> kept_;
  std::size_t bytes_ = 0;
};

KeptParses& kept_parses() {
  static KeptParses kept;
  return kept;
}

}  // namespace

ParsedJournal parse_journal(std::string_view text) {
  if (auto kept = kept_parses().find(text)) return std::move(*kept);
  ParsedJournal parsed = parse_afresh(text);
  kept_parses().keep(text, parsed);
  return parsed;
}

std::uint64_t highest_kept_seq(const ParsedJournal& parsed) {
  std::uint64_t high = 0;
  for (const Record& r : parsed.records)
    if (const auto* e = r.get<LogEvent>(); e != nullptr && e->seq > high) high = e->seq;
  return high;
}

pexa_core::Result<std::string, FramingFault> serialize_journal_record(const Record& record) {
  auto text = record_json(record);
  if (!text) return pexa_core::err(FramingFault{FramingFault::Serialize{std::move(text).error()}});
  return frame_journal_line(*text);
}

pexa_core::Result<std::string, FramingFault> bring_forward(std::string_view text) {
  const FramingFault no_header{FramingFault::NoHeader{}};
  const auto lines = split_journal_lines(text);
  if (lines.empty()) return pexa_core::err(no_header);
  auto payload = unframe_journal_line(lines[0]);
  if (!payload || !parse_journal_header(*payload)) return pexa_core::err(no_header);

  auto value = json::parse(*payload);
  if (!value) return pexa_core::err(FramingFault{FramingFault::Serialize{value.error().text()}});
  if (!value->is_object()) return pexa_core::err(no_header);

  // nlohmann's plain json keeps object members sorted by name, byte for byte.
  nlohmann::json sorted = json::to_ordered(*value);
  sorted["version"] = kJournalVersion;
  std::string compact;
  try {
    compact = sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return pexa_core::err(FramingFault{FramingFault::Serialize{e.what()}});
  }
  auto framed = frame_journal_line(compact);
  if (!framed) return pexa_core::err(framed.error());

  const std::size_t rest = static_cast<std::size_t>(lines[0].start) + lines[0].text.size() + 1;
  std::string out = std::move(framed).value();
  out.append(text.substr(rest));
  return out;
}

std::vector<ByteRange> journal_body_lines(std::string_view text) {
  const auto lines = split_journal_lines(text);
  // The lines up to the first that is not a framed record are the records a parse keeps: a batch
  // of a size whose parse is kept, asked for its lines again and again (its anchor, its last
  // position), is parsed once.
  std::size_t walked = 0;
  if (KeptParses::keeps(text)) {
    const auto kept = kept_parses().records_in(text);
    walked = kept ? *kept : parse_journal(text).records.size();
  } else {
    for (const auto& line : lines) {
      auto payload = unframe_journal_line(line);
      if (!payload || !parse_record_line(*payload)) break;
      ++walked;
    }
  }
  std::vector<ByteRange> out;
  if (walked < 2) return out;
  auto with_lf = [&](const JournalLine& l) { return text.substr(static_cast<std::size_t>(l.start), l.text.size() + 1); };
  const std::string_view reference = with_lf(lines[0]);
  for (std::size_t i = 1; i < walked; ++i) {
    if (with_lf(lines[i]) == reference) continue;
    out.push_back({lines[i].start, lines[i].text.size() + 1});
  }
  return out;
}

}  // namespace pexa_store

// The direct reader of a photo index row: walks the line as `serialize_row` writes it and builds
// the row without a value tree. It only ever accepts; the moment the text leaves the written form
// (another member order, white space, an escape, a number written otherwise, a value out of its
// range, an arm it does not know) it answers none and the general reader takes the line.
#include <cstring>
#include <iterator>
#include <limits>

#include "store/scan/photo_row.hpp"

namespace pexa_store::scan {

namespace photo = pexa_core::photo;

namespace {

// The length of the valid UTF-8 sequence starting at `p` (a byte of 0x80 or more), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const auto left = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  const unsigned char b = p[0];
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  bool done() const { return p_ == end_; }

  // Takes `t` where the text goes on with it.
  bool take(std::string_view t) {
    if (static_cast<std::size_t>(end_ - p_) < t.size() || std::memcmp(p_, t.data(), t.size()) != 0) return false;
    p_ += t.size();
    return true;
  }

  // A quoted text without escapes or control characters, valid UTF-8.
  bool text(std::string_view& out) {
    if (!take("\"")) return false;
    const unsigned char* start = p_;
    while (p_ != end_) {
      const unsigned char c = *p_;
      if (c == '"') {
        out = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c == '\\') return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      const std::size_t n = utf8_sequence(p_, end_);
      if (n == 0) return false;
      p_ += n;
    }
    return false;
  }
  bool text(std::string& out) {
    std::string_view v;
    if (!text(v)) return false;
    out.assign(v);
    return true;
  }

  // Digits without a sign: "0" alone or a first digit other than 0; none beyond 64 bits. What
  // follows is left to the caller, whose next `take` refuses a fraction or an exponent.
  bool u64(std::uint64_t& out) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
      out = 0;
      return true;
    }
    std::uint64_t n = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      const auto d = static_cast<std::uint64_t>(*p_ - '0');
      if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
      n = n * 10 + d;
      ++p_;
    }
    out = n;
    return true;
  }
  bool u64_at_most(std::uint64_t& out, std::uint64_t hi) { return u64(out) && out <= hi; }
  bool u32(std::uint32_t& out) {
    std::uint64_t n = 0;
    if (!u64_at_most(n, std::numeric_limits<std::uint32_t>::max())) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }
  // "-0" is left to the general reader.
  bool i64(std::int64_t& out) {
    const bool negative = take("-");
    std::uint64_t m = 0;
    if (!u64(m)) return false;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
      if (m == 0 || m > max + 1) return false;
      out = static_cast<std::int64_t>(~m + 1);
    } else {
      if (m > max) return false;
      out = static_cast<std::int64_t>(m);
    }
    return true;
  }

  // One of `count` names (`name(i)`) written as a quoted text; its index.
  template <class Name>
  bool name_of(std::size_t count, Name name, std::size_t& out) {
    std::string_view v;
    if (!text(v)) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (v == name(i)) {
        out = i;
        return true;
      }
    }
    return false;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

constexpr std::string_view kWhys[] = {"no-exif", "no-date-time-original", "undecodable-stamp", "container", "io"};
constexpr std::string_view kThumbFrom[] = {"header", "full-decode"};

template <std::size_t N>
auto in(const std::string_view (&names)[N]) {
  return [&names](std::size_t i) { return names[i]; };
}

template <std::size_t N>
bool bytes(Cursor& c, std::array<std::uint8_t, N>& out) {
  if (!c.take("[")) return false;
  for (std::size_t i = 0; i < N; ++i) {
    std::uint64_t b = 0;
    if ((i > 0 && !c.take(",")) || !c.u64_at_most(b, 255)) return false;
    out[i] = static_cast<std::uint8_t>(b);
  }
  return c.take("]");
}

bool stamp(Cursor& c, FileStamp& out) {
  if (c.take("{\"kind\":\"content\",\"sha256\":")) {
    photo::ContentStamp s;
    if (!bytes(c, s.sha256) || !c.take("}")) return false;
    out = FileStamp{s};
    return true;
  }
  if (c.take("{\"kind\":\"unix\",\"device\":")) {
    photo::UnixStamp s;
    if (!c.u64(s.device) || !c.take(",\"inode\":") || !c.u64(s.inode) || !c.take(",\"changed_s\":") ||
        !c.i64(s.changed_s) || !c.take(",\"changed_ns\":") || !c.i64(s.changed_ns) || !c.take("}")) {
      return false;
    }
    out = FileStamp{s};
    return true;
  }
  photo::WindowsStamp s;
  if (!c.take("{\"kind\":\"windows\",\"volume\":") || !c.u64(s.volume) || !c.take(",\"file_id\":") ||
      !bytes(c, s.file_id) || !c.take(",\"changed\":") || !c.i64(s.changed) || !c.take(",\"written\":") ||
      !c.i64(s.written) || !c.take(",\"size\":") || !c.u64(s.size) || !c.take("}")) {
    return false;
  }
  out = FileStamp{s};
  return true;
}

bool optional_u32(Cursor& c, std::optional<std::uint32_t>& out) {
  if (c.take("null")) return true;
  std::uint32_t n = 0;
  if (!c.u32(n)) return false;
  out = n;
  return true;
}

bool meta(Cursor& c, MetaResult& out) {
  if (c.take("{\"Ok\":{\"model\":")) {
    PhotoMeta m;
    std::uint64_t orientation = 0;
    if (!c.text(m.model) || !c.take(",\"body\":") || !c.text(m.body) || !c.take(",\"shot_at_ms\":") ||
        !c.i64(m.shot_at_ms) || !c.take(",\"subsecond\":")) {
      return false;
    }
    if (c.take("true")) {
      m.subsecond = true;
    } else if (!c.take("false")) {
      return false;
    }
    if (!c.take(",\"orientation\":") || !c.u64_at_most(orientation, 255) || !c.take(",\"width\":") ||
        !optional_u32(c, m.width) || !c.take(",\"height\":") || !optional_u32(c, m.height) || !c.take("}}")) {
      return false;
    }
    m.orientation = static_cast<std::uint8_t>(orientation);
    out = MetaResult(std::move(m));
    return true;
  }
  std::size_t why = 0;
  if (!c.take("{\"Err\":{\"why\":") || !c.name_of(std::size(kWhys), in(kWhys), why)) return false;
  Unreadable u{static_cast<Unreadable::Why>(why), {}};
  if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) {
    if (!c.take(",\"detail\":") || !c.text(u.detail)) return false;
  }
  if (!c.take("}}")) return false;
  out = MetaResult(pexa_core::err(std::move(u)));
  return true;
}

bool thumb(Cursor& c, ThumbState& out) {
  if (!c.take("{\"thumb\":\"")) return false;
  if (c.take("pending\"}")) {
    out = ThumbState::Pending{};
    return true;
  }
  if (c.take("made\",\"from\":")) {
    std::size_t from = 0;
    if (!c.name_of(std::size(kThumbFrom), in(kThumbFrom), from) || !c.take("}")) return false;
    out = ThumbState::Made{static_cast<photo::ThumbFrom>(from)};
    return true;
  }
  ThumbState::Failed failed;
  if (!c.take("failed\",\"why\":") || !c.text(failed.why) || !c.take("}")) return false;
  out = std::move(failed);
  return true;
}

bool rung(Cursor& c, photo::Rung& out) {
  std::size_t i = 0;
  if (!c.name_of(3, [](std::size_t k) { return photo::rung_name(static_cast<photo::Rung>(k)); }, i)) return false;
  out = static_cast<photo::Rung>(i);
  return true;
}

bool code(Cursor& c, CodeState& out) {
  if (!c.take("{\"code\":\"")) return false;
  if (c.take("not-a-candidate\"}")) {
    out = CodeState::NotACandidate{};
    return true;
  }
  if (c.take("pending\"}")) {
    out = CodeState::Pending{};
    return true;
  }
  if (c.take("decoded\",\"epoch_ms\":")) {
    CodeState::Decoded d;
    if (!c.i64(d.epoch_ms) || !c.take(",\"session\":") || !c.text(d.session) || !c.take(",\"rung\":") ||
        !rung(c, d.rung) || !c.take("}")) {
      return false;
    }
    out = std::move(d);
    return true;
  }
  CodeState::None none;
  if (!c.take("none\",\"rung\":") || !rung(c, none.rung) || !c.take("}")) return false;
  out = none;
  return true;
}

bool against(Cursor& c, photo::Against& out) {
  if (!c.take("{\"codes\":") || !c.u64(out.codes) || !c.take(",\"roster\":") || !c.u64(out.roster)) return false;
  std::int64_t at = 0;
  if (c.take(",\"codes_at_ms\":")) {
    if (!c.i64(at)) return false;
    out.codes_at_ms = at;
  }
  if (c.take(",\"roster_at_ms\":")) {
    if (!c.i64(at)) return false;
    out.roster_at_ms = at;
  }
  return c.take("}");
}

bool tag(Cursor& c, TagState& out) {
  if (!c.take("{\"is\":\"")) return false;
  if (c.take("untagged\"}")) {
    out = TagState::Untagged{};
    return true;
  }
  if (c.take("unresolved\"}")) {
    out = TagState::Unresolved{};
    return true;
  }
  if (c.take("unreadable\"}")) {
    out = TagState::Unreadable{};
    return true;
  }
  if (c.take("subjects\",\"subjects\":[")) {
    TagState::Subjects s;
    if (!c.take("]")) {
      do {
        std::int64_t id = 0;
        if (!c.i64(id)) return false;
        s.subjects.push_back(id);
      } while (c.take(","));
      if (!c.take("]")) return false;
    }
    if (!c.take(",\"against\":") || !against(c, s.against) || !c.take("}")) return false;
    out = std::move(s);
    return true;
  }
  TagState::Unknown u;
  if (!c.take("unknown\",\"against\":") || !against(c, u.against) || !c.take("}")) return false;
  out = u;
  return true;
}

}  // namespace

std::optional<PhotoRow> read_written_row(std::string_view line) {
  Cursor c(line);
  PhotoRow row;
  if (!c.take("{\"")) return std::nullopt;
  if (c.take("physical_id\":")) {
    std::string physical;
    if (!c.text(physical) || !c.take(",\"")) return std::nullopt;
    row.physical_id = std::move(physical);
  }
  if (!c.take("id\":") || !c.text(row.id) || !c.take(",\"size\":") || !c.u64(row.size) ||
      !c.take(",\"mtime_ms\":") || !c.i64(row.mtime_ms)) {
    return std::nullopt;
  }
  if (c.take(",\"stamp\":")) {
    FileStamp s;
    if (!stamp(c, s)) return std::nullopt;
    row.stamp = s;
  }
  std::size_t container = 0;
  if (!c.take(",\"container\":") || !c.name_of(4, [](std::size_t k) { return photo::container_name(static_cast<Container>(k)); }, container) || !c.take(",\"meta\":") ||
      !meta(c, row.meta) || !c.take(",\"thumb\":") || !thumb(c, row.thumb) || !c.take(",\"code\":") ||
      !code(c, row.code)) {
    return std::nullopt;
  }
  row.container = static_cast<Container>(container);
  if (c.take(",\"tag\":") && !tag(c, row.tag)) return std::nullopt;
  if (!c.take(",\"read_by\":") || !c.u32(row.read_by) || !c.take("}") || !c.done()) return std::nullopt;
  return row;
}

pexa_core::json::Read<PhotoRow> read_row(std::string_view line) {
  if (auto row = read_written_row(line)) return std::move(*row);
  return deserialize_row(line);
}

}  // namespace pexa_store::scan

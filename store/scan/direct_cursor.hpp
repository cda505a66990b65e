#pragma once
// A cursor over text in the exact form this machine's own writers produce (members in the
// writer's order, no white space, no escapes, numbers written plainly): the direct readers of
// large files walk it instead of building a value tree. Every step only ever accepts; the moment
// the text leaves that form the step answers false and the caller hands the text to its general
// reader, so what is refused, and how, stays that reader's answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_stamp.hpp"

namespace pexa_store::scan::direct {

// The length of the valid UTF-8 sequence starting at `p` (a byte of 0x80 or more), or 0.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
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
  // A number as `u64` or `u32` read it, or null for none.
  bool u64_or_null(std::optional<std::uint64_t>& out) { return or_null(out, [this](std::uint64_t& n) { return u64(n); }); }
  bool u32_or_null(std::optional<std::uint32_t>& out) { return or_null(out, [this](std::uint32_t& n) { return u32(n); }); }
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
  template <class N, class Read>
  bool or_null(std::optional<N>& out, Read read) {
    if (take("null")) return true;
    N n = 0;
    if (!read(n)) return false;
    out = n;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

// The bytes of a fixed-size array written as N decimal numbers of 0 to 255.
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

// A file stamp in its written form, every kind.
inline bool stamp(Cursor& c, pexa_core::photo::FileStamp& out) {
  if (c.take("{\"kind\":\"content\",\"sha256\":")) {
    pexa_core::photo::ContentStamp s;
    if (!bytes(c, s.sha256) || !c.take("}")) return false;
    out = pexa_core::photo::FileStamp{s};
    return true;
  }
  if (c.take("{\"kind\":\"unix\",\"device\":")) {
    pexa_core::photo::UnixStamp s;
    if (!c.u64(s.device) || !c.take(",\"inode\":") || !c.u64(s.inode) || !c.take(",\"changed_s\":") ||
        !c.i64(s.changed_s) || !c.take(",\"changed_ns\":") || !c.i64(s.changed_ns) || !c.take("}")) {
      return false;
    }
    out = pexa_core::photo::FileStamp{s};
    return true;
  }
  pexa_core::photo::WindowsStamp s;
  if (!c.take("{\"kind\":\"windows\",\"volume\":") || !c.u64(s.volume) || !c.take(",\"file_id\":") ||
      !bytes(c, s.file_id) || !c.take(",\"changed\":") || !c.i64(s.changed) || !c.take(",\"written\":") ||
      !c.i64(s.written) || !c.take(",\"size\":") || !c.u64(s.size) || !c.take("}")) {
    return false;
  }
  out = pexa_core::photo::FileStamp{s};
  return true;
}

}  // namespace pexa_store::scan::direct

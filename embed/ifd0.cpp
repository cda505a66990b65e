#include "embed/ifd0.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "core/crypto.hpp"
#include "core/file_stamp.hpp"
#include "embed/mirrors.hpp"
#include "platform/photo_file.hpp"

namespace pexa_embed {

std::string_view fault_text(EmbedFault fault) {
  switch (fault) {
    case EmbedFault::NotJpeg: return "the file is not a JPEG";
    case EmbedFault::TruncatedJpeg: return "the JPEG is cut short or its segments are broken";
    case EmbedFault::MalformedExif: return "the photo's EXIF data is malformed";
    case EmbedFault::SegmentTooLarge: return "the metadata would grow past what its segment can hold";
    case EmbedFault::ValueNotAscii: return "the code text is not ASCII";
    case EmbedFault::ValueHoldsNul: return "the code text holds a zero byte";
    case EmbedFault::FieldUnknown: return "the code could not be written into the file";
    case EmbedFault::CodeUncut: return "the file carries another code that could not be taken out";
    case EmbedFault::Unchecked: return "the file's metadata cannot be read to check it";
    case EmbedFault::MalformedPng: return "the PNG is malformed";
  }
  return "the photo could not be written";
}

std::string concat_parts(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (auto p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (auto p : parts) out.append(p);
  return out;
}

}  // namespace pexa_embed

namespace pexa_embed::ifd0 {

namespace {

using pexa_core::err;

std::uint8_t byte(std::string_view b, std::uint64_t i) { return static_cast<std::uint8_t>(b[i]); }
std::uint16_t be16(std::string_view b, std::uint64_t i) {
  return static_cast<std::uint16_t>(byte(b, i) << 8 | byte(b, i + 1));
}
std::uint16_t rd16(std::string_view b, std::uint64_t i, bool little) {
  return little ? static_cast<std::uint16_t>(byte(b, i) | byte(b, i + 1) << 8) : be16(b, i);
}
std::uint32_t rd32(std::string_view b, std::uint64_t i, bool little) {
  const std::uint32_t a = byte(b, i), c = byte(b, i + 1), d = byte(b, i + 2), e = byte(b, i + 3);
  return little ? (a | c << 8 | d << 16 | e << 24) : (a << 24 | c << 16 | d << 8 | e);
}
void wr16(std::string& b, std::uint64_t i, std::uint16_t v, bool little) {
  b[i] = static_cast<char>(little ? v & 0xFF : v >> 8);
  b[i + 1] = static_cast<char>(little ? v >> 8 : v & 0xFF);
}
void wr32(std::string& b, std::uint64_t i, std::uint32_t v, bool little) {
  for (int k = 0; k < 4; ++k) {
    const int shift = little ? 8 * k : 8 * (3 - k);
    b[i + k] = static_cast<char>((v >> shift) & 0xFF);
  }
}
std::string hex_digest(const pexa_core::crypto::Sha256& d) { return pexa_core::photo::digest_text(d); }

// Segment of the EXIF body in the file, and the body.
struct ExifAt {
  JpegSegment segment;
  std::uint64_t base = 0;
  std::string_view body;
};
Embed<std::optional<ExifAt>> find_exif(std::string_view bytes) {
  auto segs = jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  auto seg = exif_segment(bytes, *segs);
  if (!seg) return std::optional<ExifAt>{};
  return std::optional<ExifAt>{ExifAt{*seg, seg->start + 10, bytes.substr(seg->start + 10, seg->end - seg->start - 10)}};
}

// The EXIF body's view and its IFD0; none without an EXIF segment.
struct OpenedIfd0 {
  std::uint64_t base = 0;
  TiffView view;
  Ifd ifd0;
};
Embed<std::optional<OpenedIfd0>> open_ifd0(std::string_view bytes) {
  auto at = find_exif(bytes);
  if (!at) return err(at.error());
  if (!*at) return std::optional<OpenedIfd0>{};
  auto v = tiff_view((*at)->body);
  if (!v) return err(v.error());
  auto ifd0 = read_ifd(*v, v->ifd0);
  if (!ifd0) return err(ifd0.error());
  return std::optional<OpenedIfd0>{OpenedIfd0{(*at)->base, *v, std::move(ifd0).value()}};
}

// The MakerNote's value range in body coordinates, as the writer spares it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> maker_note_range(const TiffView& v, const Ifd& ifd0) {
  for (const auto& e : ifd0.entries) {
    if (e.tag != kExifIfd || e.count != 1) continue;
    auto exif = read_ifd(v, e.value);
    if (!exif) return std::nullopt;
    for (const auto& m : exif->entries) {
      if (m.tag != kMakerNote) continue;
      const auto unit = type_size(m.type);
      if (unit == 0) return std::nullopt;
      const std::uint64_t size = unit * m.count;
      if (size <= 4 || m.value + size > v.body.size()) return std::nullopt;
      return std::pair<std::uint64_t, std::uint64_t>{m.value, m.value + size};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

using Range = std::pair<std::uint64_t, std::uint64_t>;

// The out-of-line values of IFD0's and the Exif IFD's entries other than the Copyright, in body
// coordinates: the model, serial and capture time the photo reader takes live there, and so does
// the maker note.
std::vector<Range> other_values(const TiffView& v, const Ifd& ifd0) {
  std::vector<Range> out;
  auto add = [&](const Ifd& ifd) {
    for (const auto& e : ifd.entries) {
      const std::uint64_t size = type_size(e.type) * e.count;
      if (e.tag != kCopyright && size > 4 && e.value + size <= v.body.size()) out.emplace_back(e.value, e.value + size);
    }
  };
  add(ifd0);
  for (const auto& e : ifd0.entries) {
    if (e.tag != kExifIfd || e.count != 1) continue;
    if (auto exif = read_ifd(v, e.value)) add(*exif);
    break;
  }
  return out;
}

// Zeroes the code ranges of the old value [p, p + c) (found in the unedited body) in `copy`,
// sparing the written range and anything overlapping a spared range.
void zero_code_ranges(std::string& copy, std::string_view original, std::uint64_t p, std::uint64_t c,
                      std::string_view prefix, Range written, const std::vector<Range>& spared) {
  for (const Range& code : carried::code_ranges(original, p, p + c, prefix)) {
    const auto [b, e] = code;
    if (std::any_of(spared.begin(), spared.end(), [&code](const Range& s) { return code.first < s.second && code.second > s.first; }))
      continue;
    for (std::uint64_t k = b; k < e; ++k) {
      if (k >= written.first && k < written.second) continue;
      copy[k] = 0;
    }
  }
}

std::string copyright_entry(std::uint32_t count, const char value[4], bool little) {
  std::string e(12, '\0');
  wr16(e, 0, kCopyright, little);
  wr16(e, 2, 2, little);
  wr32(e, 4, count, little);
  for (int k = 0; k < 4; ++k) e[8 + k] = value[k];
  return e;
}

std::string exif_segment_bytes(std::string_view body) {
  std::string s;
  s.reserve(body.size() + 10);
  s += "\xFF\xE1";
  s.push_back(static_cast<char>(((body.size() + 8) >> 8) & 0xFF));
  s.push_back(static_cast<char>((body.size() + 8) & 0xFF));
  s.append("Exif\0\0", 6);
  s.append(body);
  return s;
}

// Step P: the edit in place; none when it must not be done.
std::optional<std::string> edit_in_place(const TiffView& v, const Ifd& ifd0, std::string_view text,
                                         std::string_view prefix) {
  const IfdEntry* cr = nullptr;
  for (const auto& e : ifd0.entries)
    if (e.tag == kCopyright) {
      cr = &e;
      break;
    }
  const std::uint64_t n = text.size();
  if (!cr || cr->type != 2 || cr->count <= 4) return std::nullopt;
  const std::uint64_t p = cr->value, c = cr->count;
  if (p + c > v.body.size() || n >= c) return std::nullopt;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> used{{0, 8}};
  std::vector<std::uint64_t> work{v.ifd0};
  int visits = 0;
  bool first = true;
  while (!work.empty()) {
    const std::uint64_t at = work.back();
    work.pop_back();
    if (++visits > 8) return std::nullopt;
    auto ifd = read_ifd(v, at);
    if (!ifd) return std::nullopt;
    used.emplace_back(at, at + 12 * ifd->entries.size() + 6);
    for (const auto& e : ifd->entries) {
      if (e.position != cr->position) {
        const auto unit = type_size(e.type);
        if (unit == 0) return std::nullopt;
        const std::uint64_t size = unit * e.count;
        if (size > 4) {
          if (e.value + size > v.body.size()) return std::nullopt;
          used.emplace_back(e.value, e.value + size);
        }
      }
      if ((e.tag == kExifIfd || e.tag == kGpsIfd || e.tag == kInteropIfd) && e.count == 1) {
        if (!read_ifd(v, e.value)) return std::nullopt;
        work.push_back(e.value);
      }
    }
    if (first) {
      first = false;
      if (ifd->next != 0) {
        auto ifd1 = read_ifd(v, ifd->next);
        if (!ifd1) return std::nullopt;
        work.push_back(ifd->next);
        std::optional<std::uint32_t> off, len;
        for (const auto& e : ifd1->entries) {
          if (e.tag == 0x0201 && !off) off = e.value;
          if (e.tag == 0x0202 && !len) len = e.value;
        }
        if (off && len) used.emplace_back(*off, std::uint64_t{*off} + *len);
      }
    }
  }
  for (auto [a, b] : used)
    if (a < p + c && p < b) return std::nullopt;

  std::string copy(v.body);
  std::pair<std::uint64_t, std::uint64_t> written{p, p};
  if (n < 4) {
    char field[4] = {0, 0, 0, 0};
    std::copy(text.begin(), text.end(), field);
    std::copy(field, field + 4, copy.begin() + static_cast<std::ptrdiff_t>(cr->position + 8));
  } else {
    std::copy(text.begin(), text.end(), copy.begin() + static_cast<std::ptrdiff_t>(p));
    copy[p + n] = 0;
    written = {p, p + n + 1};
  }
  wr32(copy, cr->position + 4, static_cast<std::uint32_t>(n + 1), v.little);
  std::vector<Range> maker;
  if (auto m = maker_note_range(v, ifd0)) maker.push_back(*m);
  zero_code_ranges(copy, v.body, p, c, prefix, written, maker);
  // The rest of the old value must not spell the prefix anywhere it did not before.
  const std::uint64_t from = std::max(written.second, p);
  const auto a = carried::prefix_offsets(v.body, from, p + c, prefix);
  const auto b = carried::prefix_offsets(copy, from, p + c, prefix);
  if (!std::includes(a.begin(), a.end(), b.begin(), b.end())) return std::nullopt;
  return copy;
}

// Step R: a new IFD0 appended to the body.
Embed<std::string> rebuild_ifd0(const TiffView& v, const Ifd& ifd0, std::string_view text, std::string_view prefix) {
  std::string copy(v.body);
  for (const auto& e : ifd0.entries) {
    if (e.tag != kCopyright) continue;
    const auto unit = type_size(e.type);
    const std::uint64_t size = unit * e.count;
    // Bytes another entry's value shares are that entry's: clearing them would change it.
    if (unit != 0 && size >= 5 && e.value + size <= v.body.size())
      zero_code_ranges(copy, v.body, e.value, size, prefix, {0, 0}, other_values(v, ifd0));
    break;
  }
  if (copy.size() % 2) copy.push_back('\0');
  const std::uint64_t d = copy.size();
  std::vector<const IfdEntry*> kept;
  for (const auto& e : ifd0.entries)
    if (e.tag != kCopyright) kept.push_back(&e);
  const std::uint64_t k = kept.size(), n = text.size();
  if (d + 12 * k + 18 > 0xFFFFFFFFull || n > 4294967294ull || k > 65534) return err(EmbedFault::SegmentTooLarge);
  char field[4] = {0, 0, 0, 0};
  if (n < 4) {
    std::copy(text.begin(), text.end(), field);
  } else {
    std::string off(4, '\0');
    wr32(off, 0, static_cast<std::uint32_t>(d + 12 * (k + 1) + 6), v.little);
    std::copy(off.begin(), off.end(), field);
  }
  const std::string entry = copyright_entry(static_cast<std::uint32_t>(n + 1), field, v.little);
  std::string count(2, '\0');
  wr16(count, 0, static_cast<std::uint16_t>(k + 1), v.little);
  copy += count;
  bool placed = false;
  for (const auto* e : kept) {
    if (!placed && e->tag > kCopyright) {
      copy += entry;
      placed = true;
    }
    copy.append(v.body.substr(e->position, 12));
  }
  if (!placed) copy += entry;
  const std::uint64_t link = v.ifd0 + 2 + 12 * ifd0.entries.size();
  copy.append(v.body.substr(link, 4));
  if (n >= 4) {
    copy.append(text);
    copy.push_back('\0');
  }
  wr32(copy, 4, static_cast<std::uint32_t>(d), v.little);
  return copy;
}

}  // namespace

Embed<Segments> jpeg_segments(std::string_view b) {
  const std::uint64_t n = b.size();
  if (n < 2 || byte(b, 0) != 0xFF || byte(b, 1) != 0xD8) return err(EmbedFault::NotJpeg);
  if (n < 4) return err(EmbedFault::TruncatedJpeg);
  Segments out;
  std::uint64_t i = 2;
  while (true) {
    if (byte(b, i) != 0xFF) return err(EmbedFault::TruncatedJpeg);
    const std::uint8_t m = byte(b, i + 1);
    if (m == 0xD9) return err(EmbedFault::TruncatedJpeg);
    if (m == 0xDA) {
      out.sos = i;
      return out;
    }
    if (m == 0xFF) {
      i += 1;
    } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      i += 2;
    } else {
      if (i + 4 > n) return err(EmbedFault::TruncatedJpeg);
      const std::uint64_t len = be16(b, i + 2);
      if (len < 2 || i + 2 + len > n) return err(EmbedFault::TruncatedJpeg);
      out.list.push_back({i, i + 2 + len, m});
      i += 2 + len;
    }
    if (i + 2 > n) return err(EmbedFault::TruncatedJpeg);
  }
}

std::optional<JpegSegment> exif_segment(std::string_view bytes, const Segments& segments) {
  for (const auto& s : segments.list) {
    if (s.marker != 0xE1 || s.end - s.start <= 4 + 5) continue;
    if (bytes.substr(s.start + 4, 6) == std::string_view("Exif\0\0", 6)) return s;
  }
  return std::nullopt;
}

Embed<TiffView> tiff_view(std::string_view body) {
  if (body.size() < 8 || body[0] != body[1]) return err(EmbedFault::MalformedExif);
  TiffView v{body, 0, true};
  if (body[0] == 'I' && byte(body, 2) == 0x2A && byte(body, 3) == 0) v.little = true;
  else if (body[0] == 'M' && byte(body, 2) == 0 && byte(body, 3) == 0x2A) v.little = false;
  else return err(EmbedFault::MalformedExif);
  v.ifd0 = rd32(body, 4, v.little);
  if (v.ifd0 < 8 || v.ifd0 > body.size()) return err(EmbedFault::MalformedExif);
  return v;
}

Embed<Ifd> read_ifd(const TiffView& v, std::uint64_t o) {
  const std::uint64_t len = v.body.size();
  if (o + 2 > len) return err(EmbedFault::MalformedExif);
  const std::uint64_t n = rd16(v.body, o, v.little);
  if (o + 2 + 12 * n + 4 > len) return err(EmbedFault::MalformedExif);
  Ifd ifd;
  ifd.entries.reserve(n);
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t at = o + 2 + 12 * k;
    ifd.entries.push_back({at, rd16(v.body, at, v.little), rd16(v.body, at + 2, v.little),
                           rd32(v.body, at + 4, v.little), rd32(v.body, at + 8, v.little)});
  }
  ifd.next = rd32(v.body, o + 2 + 12 * n, v.little);
  return ifd;
}

std::uint64_t type_size(std::uint16_t type) {
  static constexpr std::uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < 14 ? kSizes[type] : 0;
}

Embed<ValuePlace> value_place(const TiffView& v, const IfdEntry& e, std::uint64_t base) {
  const auto unit = type_size(e.type);
  if (unit == 0) return err(EmbedFault::MalformedExif);
  const std::uint64_t size = unit * e.count;
  std::uint64_t start;
  if (size > 4) {
    start = e.value;
    if (start + size > v.body.size()) return err(EmbedFault::MalformedExif);
  } else {
    start = e.position + 8;
  }
  return ValuePlace{base + start, base + start + size, std::string(v.body.substr(start, size)), e.type, v.little};
}

Embed<std::optional<Places>> read_places(std::string_view bytes) {
  auto opened = open_ifd0(bytes);
  if (!opened) return err(opened.error());
  if (!*opened) return std::optional<Places>{};
  const TiffView* v = &(*opened)->view;
  const Ifd* ifd0 = &(*opened)->ifd0;
  const std::uint64_t base = (*opened)->base;
  Places places;
  std::optional<std::uint32_t> exif_at;
  for (const auto& e : ifd0->entries) {
    if (e.tag == kCopyright) {
      auto p = value_place(*v, e, base);
      if (!p) return err(p.error());
      places.copyright = std::move(p).value();
    } else if (e.tag == kExifIfd && e.count == 1) {
      exif_at = e.value;
    } else if (e.tag == kTag2043) {
      auto p = value_place(*v, e, base);
      if (!p) return err(p.error());
      places.tag_2043.push_back(std::move(p).value());
    }
  }
  if (exif_at) {
    auto exif = read_ifd(*v, *exif_at);
    if (!exif) return err(exif.error());
    for (const auto& e : exif->entries) {
      if (e.tag == kMakerNote) {
        auto p = value_place(*v, e, base);
        if (p) places.maker_note = std::move(p).value();
        else places.maker_note.reset();
      } else if (e.tag == kUserComment) {
        auto p = value_place(*v, e, base);
        if (!p) return err(p.error());
        places.user_comment = std::move(p).value();
      } else if (e.tag == kTag2043) {
        auto p = value_place(*v, e, base);
        if (!p) return err(p.error());
        places.tag_2043.push_back(std::move(p).value());
      }
    }
  }
  return std::optional<Places>{std::move(places)};
}

Embed<std::optional<ValuePlace>> copyright_place(std::string_view bytes) {
  auto opened = open_ifd0(bytes);
  if (!opened) return err(opened.error());
  if (!*opened) return std::optional<ValuePlace>{};
  const TiffView* v = &(*opened)->view;
  const Ifd* ifd0 = &(*opened)->ifd0;
  const std::uint64_t base = (*opened)->base;
  for (const auto& e : ifd0->entries) {
    if (e.tag != kCopyright) continue;
    auto p = value_place(*v, e, base);
    if (!p) return err(p.error());
    return std::optional<ValuePlace>{std::move(p).value()};
  }
  return std::optional<ValuePlace>{};
}

Embed<std::optional<std::string>> read_copyright(std::string_view bytes) {
  auto opened = open_ifd0(bytes);
  if (!opened) return err(opened.error());
  if (!*opened) return std::optional<std::string>{};
  const TiffView* v = &(*opened)->view;
  const Ifd* ifd0 = &(*opened)->ifd0;
  for (const auto& e : ifd0->entries) {
    if (e.tag != kCopyright) continue;
    if (e.type != 2) return std::optional<std::string>{};
    std::string_view raw;
    if (e.count > 4) {
      if (std::uint64_t{e.value} + e.count > v->body.size()) return err(EmbedFault::MalformedExif);
      raw = v->body.substr(e.value, e.count);
    } else {
      raw = v->body.substr(e.position + 8, e.count);
    }
    raw = raw.substr(0, raw.find('\0'));
    return std::optional<std::string>{carried::lossy_utf8(raw)};
  }
  return std::optional<std::string>{};
}

// OpenSSL's SHA-256 uses the processor's SHA instructions: photos are digested several times.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr); }
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()); }
std::string Sha256::hex() {
  pexa_core::crypto::Sha256 d{};
  unsigned int n = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &n);
  return hex_digest(d);
}

std::string sha256_parts(std::initializer_list<std::string_view> parts) {
  Sha256 s;
  for (auto p : parts) s.update(p);
  return s.hex();
}

std::string codes_digest(const carried::CodeSet& codes) {
  pexa_core::crypto::Sha256Stream s;
  for (const auto& c : codes) {
    std::string len(8, '\0');
    for (int k = 0; k < 8; ++k) len[k] = static_cast<char>((std::uint64_t{c.size()} >> (8 * (7 - k))) & 0xFF);
    s.update(len);
    s.update(c);
  }
  return hex_digest(s.finish());
}

std::string sample_digest(std::string_view data) {
  const std::uint64_t n = data.size();
  const std::uint64_t m = std::min<std::uint64_t>(n, 65536);
  std::string len(8, '\0');
  for (int k = 0; k < 8; ++k) len[k] = static_cast<char>((n >> (8 * (7 - k))) & 0xFF);
  return sha256_parts({len, data.substr(0, m), data.substr(n - m)});
}

pexa_platform::Io<Fingerprint> fingerprint(const std::filesystem::path& path, std::string_view bytes) {
  auto mtime = pexa_platform::mtime_ms(path);
  if (!mtime) return err(mtime.error());
  return Fingerprint{sha256_parts({bytes}), bytes.size(), *mtime};
}

Embed<std::string> write_copyright(std::string_view bytes, std::string_view text, std::string_view prefix) {
  auto segs = jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  auto seg = exif_segment(bytes, *segs);
  if (!seg) {
    // Step F: a fresh little-endian TIFF holding the Copyright alone.
    const std::uint64_t n = text.size();
    std::string body("II\x2A\0\x08\0\0\0\x01\0\x98\x82\x02\0", 14);
    body.resize(26, '\0');
    wr32(body, 14, static_cast<std::uint32_t>(n + 1), true);
    if (n < 4) {
      std::copy(text.begin(), text.end(), body.begin() + 18);
    } else {
      wr32(body, 18, 26, true);
      body.append(text);
      body.push_back('\0');
    }
    if (body.size() >= 0xFFF8) return err(EmbedFault::SegmentTooLarge);
    std::uint64_t at = 2;
    for (const auto& s : segs->list) {  // after the run of APP0 segments that begins the list
      if (s.marker != 0xE0) break;
      at = s.end;
    }
    return concat_parts({bytes.substr(0, at), exif_segment_bytes(body), bytes.substr(at)});
  }
  const std::string_view body = bytes.substr(seg->start + 10, seg->end - seg->start - 10);
  auto v = tiff_view(body);
  if (!v) return err(EmbedFault::MalformedExif);
  auto ifd0 = read_ifd(*v, v->ifd0);
  if (!ifd0) return err(ifd0.error());
  std::string new_body;
  if (auto edited = edit_in_place(*v, *ifd0, text, prefix)) {
    new_body = std::move(*edited);
  } else {
    auto rebuilt = rebuild_ifd0(*v, *ifd0, text, prefix);
    if (!rebuilt) return err(rebuilt.error());
    new_body = std::move(rebuilt).value();
  }
  if (new_body.size() >= 0xFFF8) return err(EmbedFault::SegmentTooLarge);
  return concat_parts({bytes.substr(0, seg->start), exif_segment_bytes(new_body), bytes.substr(seg->end)});
}

Embed<std::string> write_codes_jpeg(std::string_view bytes, std::string_view text, std::string_view prefix) {
  if (text.find('\0') != std::string_view::npos) return err(EmbedFault::ValueHoldsNul);
  for (char c : text)
    if (static_cast<std::uint8_t>(c) >= 0x80) return err(EmbedFault::ValueNotAscii);
  auto written = write_copyright(bytes, text, prefix);
  if (!written) return written;
  return mirrors::write_jpeg_xmp(*written, text, {mirrors::Kind::Iptc, mirrors::Kind::Xmp});
}

}  // namespace pexa_embed::ifd0

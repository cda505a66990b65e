#include "embed/carried.hpp"

#include <algorithm>

#include "core/text.hpp"
#include <map>

#include "embed/png.hpp"
#include "photo/png.hpp"

namespace pexa_embed::carried {

namespace {

using Kind = Carried::Kind;
using VK = ValueReading::Kind;

std::string with_sos(std::string_view header) { return concat_parts({header, std::string_view("\xFF\xDA", 2)}); }

std::uint8_t fold(std::uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c; }
bool alnum(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

PlaceReading text_place(const ifd0::ValuePlace& p, std::string_view prefix) {
  if (p.type != 1 && p.type != 2 && p.type != 7) return {{}, p.start, p.start};
  const std::string_view text = std::string_view(p.bytes).substr(0, p.bytes.find('\0'));
  return {parse_value(text, prefix), p.start, p.start + text.size()};
}

PlaceReading user_comment_place(const ifd0::ValuePlace& p, std::string_view prefix) {
  const std::string_view v = p.bytes;
  if (v.size() >= 8 && v.substr(0, 8) == std::string_view("ASCII\0\0\0", 8)) {
    const auto rest = v.substr(8);
    const auto text = rest.substr(0, rest.find('\0'));
    return {parse_value(text, prefix), p.start, p.start + 8 + text.size()};
  }
  if (v.size() >= 8 && v.substr(0, 8) == std::string_view("UNICODE\0", 8)) {
    std::string_view rest = v.substr(8);
    bool little = p.little;
    std::uint64_t mark = 0;
    if (rest.size() >= 2 && static_cast<std::uint8_t>(rest[0]) == 0xFE && static_cast<std::uint8_t>(rest[1]) == 0xFF) {
      little = false;
      mark = 2;
    } else if (rest.size() >= 2 && static_cast<std::uint8_t>(rest[0]) == 0xFF &&
               static_cast<std::uint8_t>(rest[1]) == 0xFE) {
      little = true;
      mark = 2;
    }
    rest.remove_prefix(mark);
    std::vector<std::uint16_t> units;
    for (std::size_t k = 0; k + 1 < rest.size(); k += 2) {
      const auto a = static_cast<std::uint8_t>(rest[k]), b = static_cast<std::uint8_t>(rest[k + 1]);
      const std::uint16_t u = little ? static_cast<std::uint16_t>(a | b << 8) : static_cast<std::uint16_t>(a << 8 | b);
      if (u == 0) break;
      units.push_back(u);
    }
    std::string text;
    for (std::size_t k = 0; k < units.size(); ++k) {
      const std::uint32_t u = units[k];
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
        pexa_core::text::append_utf8(text, 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00));
        ++k;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        pexa_core::text::append_utf8(text, 0xFFFD);
      } else {
        pexa_core::text::append_utf8(text, u);
      }
    }
    return {parse_value(text, prefix), p.start, p.start + 8 + 2 * units.size() + mark};
  }
  const bool blank = std::all_of(v.begin(), v.end(), [](char c) { return c == 0 || c == ' '; });
  if (blank) return {{VK::None, {}}, p.start, p.start};
  // A comment in a character code read nowhere here (a camera's binary data under the undefined
  // code, JIS text) carries no code unless it spells the prefix in one of the spellings searched.
  if (std::none_of(std::begin(kEncodings), std::end(kEncodings),
                   [&](Encoding e) { return !find_prefix(v, prefix, e).empty(); }))
    return {{VK::None, {}}, p.start, p.start};
  return {{VK::Undecodable, {}}, p.start, p.start};
}

std::vector<std::size_t> identity_offsets(std::uint64_t base, std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = base + k;
  return out;
}

// Hits in decoded XML: plain spellings, and unresolved references standing for one character.
void decoded_hits(const XmlText& x, std::string_view prefix, std::set<std::uint64_t>& hits) {
  for (auto h : find_prefix(x.bytes, prefix, Encoding::Byte)) hits.insert(x.offsets[h]);
  const std::size_t n = prefix.size();
  auto eq = [&](std::size_t at, std::size_t k) {
    return fold(static_cast<std::uint8_t>(x.bytes[at])) == fold(static_cast<std::uint8_t>(prefix[k]));
  };
  for (const auto& [u, len] : x.unresolved) {
    for (std::size_t j = 0; j < n; ++j) {
      if (u < j) break;
      bool ok = true;
      for (std::size_t k = 0; k < j && ok; ++k) ok = eq(u - j + k, k);
      if (!ok) continue;
      if (u > j && alnum(static_cast<std::uint8_t>(x.bytes[u - j - 1]))) continue;
      const std::size_t after = u + len;
      if (after + (n - j - 1) > x.bytes.size()) continue;
      for (std::size_t k = 0; k < n - j - 1 && ok; ++k) ok = eq(after + k, j + 1 + k);
      if (ok) hits.insert(x.offsets[u]);
    }
  }
}

struct Lenient {
  std::optional<ifd0::Places> places;
  mirrors::MirrorPlaces mirror;
};
std::optional<Lenient> jpeg_metadata(std::string_view h) {
  auto segs = ifd0::jpeg_segments(h);
  if (!segs) return std::nullopt;
  Lenient out;
  if (auto p = ifd0::read_places(h)) {
    out.places = std::move(p).value();
  } else if (auto c = ifd0::copyright_place(h); c && *c) {
    out.places = ifd0::Places{};
    out.places->copyright = std::move(**c);
  }
  if (auto m = mirrors::mirror_places_jpeg(h)) out.mirror = std::move(m).value();
  else out.mirror.packets = mirrors::xmp_packets(h, *segs);
  return out;
}

std::vector<PlaceReading> readings_for(const std::optional<ifd0::Places>& places, std::string_view header,
                                       const mirrors::MirrorPlaces& mirror, std::string_view prefix) {
  std::vector<PlaceReading> out;
  if (places) {
    if (places->copyright) out.push_back(text_place(*places->copyright, prefix));
    if (places->user_comment) out.push_back(user_comment_place(*places->user_comment, prefix));
    for (const auto& p : places->tag_2043) out.push_back(text_place(p, prefix));
  }
  if (mirror.iptc) {
    const auto [s, e] = *mirror.iptc;
    out.push_back({parse_value(header.substr(s, e - s), prefix), s, e});
  }
  if (mirror.rights) {
    const auto [s, e] = *mirror.rights;
    const auto x = xml_text(header.substr(s, e - s), identity_offsets(s, e - s));
    out.push_back({parse_value(x.bytes, prefix), s, e});
  }
  return out;
}

bool inside(std::uint64_t at, std::uint64_t s, std::uint64_t e) { return at >= s && at < e; }

// The XMP text's reading for the PNG checks: the rights value and the hits of the whole text.
struct XmpReading {
  std::optional<PlaceReading> rights;
  std::set<std::uint64_t> hits;
};
XmpReading read_xmp_text(std::string_view xmp, std::string_view prefix) {
  XmpReading out;
  if (auto r = mirrors::rights_value_range(xmp)) {
    const auto x = xml_text(xmp.substr(r->first, r->second - r->first), identity_offsets(r->first, r->second - r->first));
    out.rights = PlaceReading{parse_value(x.bytes, prefix), r->first, r->second};
  }
  out.hits = prefix_hits(xmp, prefix, {{0, xmp.size()}}, {});
  return out;
}

std::string hex_decoded(std::string_view s) {
  std::string out;
  int hi = -1;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) hi = v;
    else {
      out.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

}  // namespace

std::vector<PlaceReading> place_readings(const std::optional<ifd0::Places>& places, std::string_view header,
                                         const mirrors::MirrorPlaces& mirror, std::string_view prefix) {
  return readings_for(places, header, mirror, prefix);
}

std::set<std::uint64_t> prefix_hits(std::string_view b, std::string_view prefix, const std::vector<mirrors::Range>& packets,
                                    const std::vector<mirrors::ExtendedChunk>& extended) {
  std::set<std::uint64_t> hits;
  if (prefix.empty()) return hits;
  for (auto e : kEncodings)
    for (auto h : find_prefix(b, prefix, e)) hits.insert(h);
  for (auto h : find_escaped_prefix(b, prefix, true)) hits.insert(h);
  for (const auto& [s, e] : packets) {
    if (e > b.size() || s > e) continue;
    const auto packet = b.substr(s, e - s);
    if (packet.find('&') == std::string_view::npos) continue;
    decoded_hits(xml_text(packet, identity_offsets(s, e - s)), prefix, hits);
  }
  std::map<std::string, std::vector<const mirrors::ExtendedChunk*>> groups;
  for (const auto& c : extended) groups[c.guid].push_back(&c);
  for (auto& [guid, list] : groups) {
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* c) { return a->offset < c->offset; });
    std::string bytes;
    std::vector<std::size_t> offsets;
    for (const auto* c : list) {
      const auto [s, e] = c->data;
      if (e > b.size() || s > e) continue;
      bytes.append(b.substr(s, e - s));
      for (auto k = s; k < e; ++k) offsets.push_back(k);
    }
    decoded_hits(xml_text(bytes, offsets), prefix, hits);
  }
  return hits;
}

Carried collect(const std::optional<ifd0::Places>& places, std::string_view header, const mirrors::MirrorPlaces& mirror,
                std::string_view prefix) {
  const Carried another{Kind::AnotherCode, {}};
  std::optional<CodeSet> set;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  for (const auto& r : readings_for(places, header, mirror, prefix)) {
    if (r.reading.kind == VK::Other || r.reading.kind == VK::Undecodable) return another;
    if (r.reading.kind != VK::Codes) continue;
    if (set && *set != r.reading.codes) return another;
    set = r.reading.codes;
    kept.emplace_back(r.start, r.end);
  }
  std::optional<std::pair<std::uint64_t, std::uint64_t>> maker;
  if (places && places->maker_note) maker = std::pair{places->maker_note->start, places->maker_note->end};
  for (auto h : prefix_hits(header, prefix, mirror.packets.packets, mirror.packets.extended)) {
    const bool ok = std::any_of(kept.begin(), kept.end(), [&](auto r) { return inside(h, r.first, r.second); }) ||
                    (maker && inside(h, maker->first, maker->second));
    if (!ok) return another;
  }
  if (set) return {Kind::Codes, std::move(*set)};
  return {};
}

Carried read_jpeg(std::string_view header, std::string_view prefix) {
  if (prefix.empty()) return {};
  const std::string h = with_sos(header);
  auto places = ifd0::read_places(h);
  auto mirror = mirrors::mirror_places_jpeg(h);
  if (!places || !mirror) return {Kind::Unreadable, {}};
  return collect(*places, h, *mirror, prefix);
}

bool spells_prefix_unreadable(std::string_view header, std::string_view prefix) {
  if (ifd0::read_places(with_sos(header))) return false;
  return spells_prefix_raw(header, prefix);
}

bool png_spells_prefix_unreadable(std::string_view png, std::string_view prefix) {
  auto m = png_metadata(png, prefix);
  if (!m || !m->exif_header) return false;
  return spells_prefix_unreadable(*m->exif_header, prefix);
}

Check read_back(std::string_view header, std::string_view prefix, std::string_view text) {
  const std::string h = with_sos(header);
  auto meta = jpeg_metadata(h);
  if (!meta) return Check::Unreadable;
  const auto wanted = parse_value(text, prefix);
  const auto readings = readings_for(meta->places, h, meta->mirror, prefix);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> verified;
  if (wanted.kind == VK::Codes)
    for (const auto& r : readings)
      if (r.reading.kind == VK::Codes && r.reading.codes == wanted.codes) verified.emplace_back(r.start, r.end);
  auto ok = [&](std::uint64_t at) {
    return std::any_of(verified.begin(), verified.end(), [&](auto r) { return inside(at, r.first, r.second); });
  };
  for (auto hit : prefix_hits(h, prefix, meta->mirror.packets.packets, meta->mirror.packets.extended))
    if (!ok(hit)) return Check::NotClean;
  for (const auto& r : readings)
    if ((r.reading.kind == VK::Codes || r.reading.kind == VK::Other) && !ok(r.start)) return Check::NotClean;
  return Check::Clean;
}

Check header_spells_code(std::string_view header, std::string_view prefix) {
  const std::string h = with_sos(header);
  auto meta = jpeg_metadata(h);
  if (!meta) return Check::Unreadable;
  if (!prefix_hits(h, prefix, meta->mirror.packets.packets, meta->mirror.packets.extended).empty())
    return Check::NotClean;
  for (const auto& r : readings_for(meta->places, h, meta->mirror, prefix))
    if (r.reading.kind == VK::Codes || r.reading.kind == VK::Other) return Check::NotClean;
  return Check::Clean;
}

std::optional<PngMetadata> png_metadata(std::string_view bytes, std::string_view prefix) {
  auto list = png::chunks(bytes);
  if (!list) return std::nullopt;
  PngMetadata m;
  // One inflation budget for the whole file; once a text spells the prefix or will not decode,
  // the answer is settled and nothing more is inflated or searched.
  std::uint64_t budget = pexa_photo::png::kMaxInflated;
  auto settled = [&] { return m.text_spells_prefix || m.undecodable; };
  auto search = [&](std::string_view t) {
    if (!settled() && !prefix_hits(t, prefix, {{0, t.size()}}, {}).empty()) m.text_spells_prefix = true;
  };
  auto inflate = [&](std::string_view z) -> std::optional<std::string> {
    auto out = budget ? pexa_photo::png::inflate_limited(z, budget) : std::nullopt;
    if (!out || out->size() > budget) {
      m.undecodable = true;
      return std::nullopt;
    }
    budget -= out->size();
    return out;
  };
  bool exif_seen = false, xmp_seen = false;
  for (const auto& c : *list) {
    if (c.type == "IDAT" || c.type == "fdAT") continue;
    std::string_view data = bytes.substr(c.data_start, c.data_end - c.data_start);
    if (c.type == "eXIf" && !exif_seen) {
      exif_seen = true;
      if (data.size() >= 6 && data.substr(0, 6) == std::string_view("Exif\0\0", 6)) data.remove_prefix(6);
      auto wrapped = png::exif_as_jpeg(data);
      if (!wrapped) return std::nullopt;
      auto segs = ifd0::jpeg_segments(*wrapped);
      if (!segs) return std::nullopt;
      m.exif_header = wrapped->substr(0, segs->sos);
      continue;
    }
    if (c.type == "iTXt" && !xmp_seen) {
      auto f = pexa_photo::png::itxt_fields(data);
      if (f && f->keyword == png::kXmpKeyword) {
        xmp_seen = true;
        const auto text_at = static_cast<std::size_t>(f->text.data() - data.data());
        search(data.substr(0, text_at));
        if (settled()) continue;
        if (f->flag == 0) {
          m.xmp = std::string(f->text);
        } else if (auto inflated = inflate(f->text)) {
          const auto [found, length] = pexa_photo::png::zlib_stream_end(f->text);
          if (!found) m.undecodable = true;
          else {
            m.xmp = std::move(*inflated);
            if (length < f->text.size()) search(f->text.substr(length));
          }
        }
        continue;
      }
    }
    search(data);
    if (settled()) continue;
    if (c.type == "iCCP") {
      const auto zero = data.find('\0');
      if (zero == std::string_view::npos || zero + 1 >= data.size() || data[zero + 1] != 0) {
        m.undecodable = true;
      } else if (auto profile = inflate(data.substr(zero + 2))) {
        search(*profile);
      }
    } else if (c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt") {
      const auto itxt = c.type == "iTXt" ? pexa_photo::png::itxt_fields(data) : std::nullopt;
      const bool compressed = c.type == "zTXt" || (itxt && itxt->flag == 1);
      auto text = compressed && budget == 0 ? std::nullopt : png::chunk_text(c.type, data, budget);
      if (!text || (compressed && text->size() > budget)) {
        if (data.find('\0') != std::string_view::npos) m.undecodable = true;
        continue;
      }
      if (compressed) budget -= text->size();
      const auto keyword = data.substr(0, data.find('\0'));
      if (keyword.size() >= 16 && keyword.substr(0, 16) == "Raw profile type") {
        std::size_t at = 0;
        int lines = 0;
        while (lines < 3 && (at = text->find('\n', at)) != std::string::npos) {
          ++lines;
          ++at;
        }
        if (lines == 3) search(hex_decoded(std::string_view(*text).substr(at)));
      }
      search(*text);
    }
  }
  return m;
}

Carried carried_by(std::string_view png_bytes, std::string_view prefix) {
  if (prefix.empty()) return {};
  auto m = png_metadata(png_bytes, prefix);
  if (!m) return {Kind::Unreadable, {}};
  const Carried another{Kind::AnotherCode, {}};
  if (m->undecodable || m->text_spells_prefix) return another;
  Carried e;
  if (m->exif_header) {
    e = read_jpeg(*m->exif_header, prefix);
    if (e.kind == Kind::Unreadable) return e;
  }
  Carried x;
  if (m->xmp) {
    const auto r = read_xmp_text(*m->xmp, prefix);
    if (r.rights && r.rights->reading.kind == VK::Other) {
      x = another;
    } else if (r.rights && r.rights->reading.kind == VK::Codes) {
      const bool all_in = std::all_of(r.hits.begin(), r.hits.end(),
                                      [&](auto h) { return inside(h, r.rights->start, r.rights->end); });
      x = all_in ? Carried{Kind::Codes, r.rights->reading.codes} : another;
    } else if (!r.hits.empty()) {
      x = another;
    }
  }
  if (e.kind == Kind::AnotherCode || x.kind == Kind::AnotherCode) return another;
  if (e.kind == Kind::Codes && x.kind == Kind::Codes) return e.codes == x.codes ? e : another;
  if (e.kind == Kind::Codes) return e;
  return x;
}

Check png_carried(std::string_view png_bytes, std::string_view prefix, const std::optional<std::string_view>& text) {
  if (prefix.empty()) return Check::NotClean;
  auto m = png_metadata(png_bytes, prefix);
  if (!m) return Check::Unreadable;
  if (m->undecodable || m->text_spells_prefix) return Check::NotClean;
  if (m->exif_header) {
    const Check c = text ? read_back(*m->exif_header, prefix, *text) : header_spells_code(*m->exif_header, prefix);
    if (c != Check::Clean) return c;
  }
  if (m->xmp) {
    auto r = read_xmp_text(*m->xmp, prefix);
    if (r.rights && (r.rights->reading.kind == VK::Codes || r.rights->reading.kind == VK::Other))
      r.hits.insert(r.rights->start);
    const auto wanted = text ? parse_value(*text, prefix) : ValueReading{};
    if (wanted.kind == VK::Codes && r.rights && r.rights->reading.kind == VK::Codes &&
        r.rights->reading.codes == wanted.codes) {
      for (auto h : r.hits)
        if (!inside(h, r.rights->start, r.rights->end)) return Check::NotClean;
    } else if (!r.hits.empty()) {
      return Check::NotClean;
    }
  }
  return Check::Clean;
}

}  // namespace pexa_embed::carried

#include "embed/mirrors.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "core/text.hpp"

namespace pexa_embed::mirrors {

namespace {

using pexa_core::err;

constexpr std::string_view kPhotoshop{"Photoshop 3.0\0", 14};

std::uint8_t byte(std::string_view b, std::uint64_t i) { return static_cast<std::uint8_t>(b[i]); }
std::uint32_t be32(std::string_view b, std::uint64_t i) {
  return std::uint32_t{byte(b, i)} << 24 | std::uint32_t{byte(b, i + 1)} << 16 | std::uint32_t{byte(b, i + 2)} << 8 |
         byte(b, i + 3);
}
std::string be32_bytes(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}
std::string_view payload_of(std::string_view b, const ifd0::JpegSegment& s) { return b.substr(s.start + 4, s.end - s.start - 4); }
bool is_photoshop(std::string_view payload) { return payload.size() > 13 && payload.substr(0, 14) == kPhotoshop; }
bool is_xmp(std::string_view payload) { return payload.size() > 28 && payload.substr(0, 29) == kXmpId; }

std::string md5(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), n);
}

bool valid_utf8(std::string_view s) { return carried::lossy_utf8(s) == s; }

// The first 2:116 dataset's data range (payload-independent file coordinates) and bytes.
struct FirstCopyright {
  Range range;
  std::string_view data;
};
Embed<std::optional<FirstCopyright>> first_iptc_copyright(std::string_view b, const ifd0::Segments& segs) {
  for (const auto& s : segs.list) {
    if (s.marker != 0xED) continue;
    const auto payload = payload_of(b, s);
    if (!is_photoshop(payload)) continue;
    for (const auto& r : irb_resources(payload)) {
      if (r.id != 0x0404) continue;
      const auto record = payload.substr(r.data_start, r.data_end - r.data_start);
      auto sets = iptc_datasets(record);
      if (!sets) return err(sets.error());
      for (const auto& d : *sets) {
        if (d.record != 2 || d.dataset != 116) continue;
        const std::uint64_t at = s.start + 4 + r.data_start;
        return std::optional<FirstCopyright>{
            FirstCopyright{{at + d.data_start, at + d.data_end}, record.substr(d.data_start, d.data_end - d.data_start)}};
      }
    }
  }
  return std::optional<FirstCopyright>{};
}

// The new payload of an APP13 whose IPTC record holds 2:116; none when it stays.
Embed<std::optional<std::string>> rewrite_app13(std::string_view payload, std::string_view text) {
  const auto resources = irb_resources(payload);
  auto res = std::find_if(resources.begin(), resources.end(), [](const IrbResource& r) { return r.id == 0x0404; });
  if (res == resources.end()) return std::optional<std::string>{};
  const auto record = payload.substr(res->data_start, res->data_end - res->data_start);
  auto sets = iptc_datasets(record);
  if (!sets) return err(sets.error());
  if (std::none_of(sets->begin(), sets->end(), [](const IptcDataset& d) { return d.record == 2 && d.dataset == 116; }))
    return std::optional<std::string>{};
  if (text.size() > 0x7FFF) return err(EmbedFault::SegmentTooLarge);
  std::string fresh;
  for (const auto& d : *sets) {
    if (d.record == 2 && d.dataset == 116) {
      fresh += "\x1C\x02\x74";
      fresh.push_back(static_cast<char>(text.size() >> 8));
      fresh.push_back(static_cast<char>(text.size() & 0xFF));
      fresh.append(text);
    } else {
      fresh.append(record.substr(d.start, d.end - d.start));
    }
  }
  fresh.append(record.substr(sets->back().end));
  if (fresh == record) return std::optional<std::string>{};
  if (fresh.size() > 0xFFFFFFFFull) return err(EmbedFault::SegmentTooLarge);
  std::string out = concat_parts({payload.substr(0, res->size_field), be32_bytes(static_cast<std::uint32_t>(fresh.size())),
                                  fresh, fresh.size() % 2 ? std::string_view("\0", 1) : std::string_view(),
                                  payload.substr(res->end)});
  const std::string digest = md5(fresh);
  for (const auto& r : irb_resources(out))
    if (r.id == 0x0425 && r.data_end - r.data_start == 16) std::copy(digest.begin(), digest.end(), out.begin() + static_cast<std::ptrdiff_t>(r.data_start));
  return std::optional<std::string>{std::move(out)};
}

}  // namespace

XmpPackets xmp_packets(std::string_view header, const ifd0::Segments& segments) {
  XmpPackets out;
  for (const auto& s : segments.list) {
    if (s.marker != 0xE1) continue;
    const auto payload = payload_of(header, s);
    if (is_xmp(payload)) {
      out.packets.push_back({s.start + 4 + 29, s.end});
    } else if (payload.size() > 34 && payload.substr(0, 35) == kExtendedXmpId && payload.size() >= 75) {
      out.extended.push_back({std::string(header.substr(s.start + 39, 32)), {s.start + 79, s.end}, be32(header, s.start + 75)});
    }
  }
  return out;
}

std::vector<IrbResource> irb_resources(std::string_view p) {
  std::vector<IrbResource> out;
  if (p.size() <= 25) return out;
  std::uint64_t at = 14;
  while (at + 8 <= p.size() && p.substr(at, 4) == "8BIM") {
    const std::uint64_t n = byte(p, at + 6);
    const std::uint64_t sf = at + 8 + 2 * (n / 2);
    if (sf + 4 > p.size()) break;
    const std::uint64_t size = be32(p, sf);
    const std::uint64_t ds = sf + 4, de = ds + size;
    if (de > p.size()) break;
    const std::uint64_t end = std::min<std::uint64_t>(de + (size % 2), p.size());
    out.push_back({at, end, sf, ds, de, static_cast<std::uint16_t>(byte(p, at + 4) << 8 | byte(p, at + 5))});
    if (end + 12 > p.size()) break;
    at = end;
  }
  return out;
}

Embed<std::vector<IptcDataset>> iptc_datasets(std::string_view r) {
  std::vector<IptcDataset> out;
  std::uint64_t at = 0;
  while (at < r.size()) {
    // Zero bytes after the last dataset, up to the record's end, are padding (some editors count
    // the resource's pad byte in its length).
    if (r.find_first_not_of('\0', at) == std::string_view::npos) break;
    if (at + 5 > r.size() || byte(r, at) != 0x1C) return err(EmbedFault::MalformedExif);
    const std::uint64_t size = std::uint64_t{byte(r, at + 3)} << 8 | byte(r, at + 4);
    if (size & 0x8000 || at + 5 + size > r.size()) return err(EmbedFault::MalformedExif);
    out.push_back({at, at + 5 + size, at + 5, at + 5 + size, byte(r, at + 1), byte(r, at + 2)});
    at += 5 + size;
  }
  return out;
}

std::optional<std::string_view> prefix_for_namespace(std::string_view packet, std::string_view ns) {
  for (std::size_t i = packet.find(ns); i != std::string_view::npos; i = packet.find(ns, i + 1)) {
    if (i < 2) continue;
    const char q = packet[i - 1];
    if ((q != '"' && q != '\'') || packet[i - 2] != '=') continue;
    const std::size_t eq = i - 2;
    const auto colon = packet.substr(0, eq).rfind(':');
    if (colon == std::string_view::npos || colon < 2) return std::nullopt;
    if (colon < 5 || packet.substr(colon - 5, 6) != "xmlns:") continue;
    if (i + ns.size() >= packet.size() || packet[i + ns.size()] != q) continue;
    return packet.substr(colon + 1, eq - colon - 1);
  }
  return std::nullopt;
}

std::optional<Range> rights_value_range(std::string_view packet) {
  const auto dc = prefix_for_namespace(packet, kDcNamespace);
  const auto rdf = prefix_for_namespace(packet, kRdfNamespace);
  if (!dc || !rdf) return std::nullopt;
  std::string open = "<";  // appended: GCC 12 misreads `"<" + std::string&&` when it optimises
  open += *dc;
  open += ":rights";
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while ((at = packet.find(open, at)) != std::string_view::npos) {
    const std::size_t after = at + open.size();
    if (after < packet.size() && std::string_view("\t\n\r >").find(packet[after]) != std::string_view::npos) {
      start = at;
      break;
    }
    at += 1;
  }
  if (start == std::string_view::npos) return std::nullopt;
  const auto close = packet.find("</" + std::string(*dc) + ":rights>", start);
  if (close == std::string_view::npos) return std::nullopt;
  const auto region = packet.substr(0, close);
  std::string li = "<";
  li += *rdf;
  li += ":li";
  const std::string li_close = "</" + std::string(*rdf) + ":li>";
  std::size_t p = start;
  while ((p = region.find(li, p)) != std::string_view::npos) {
    const auto gt = region.find('>', p);
    if (gt == std::string_view::npos) return std::nullopt;
    const auto tag = region.substr(p, gt + 1 - p);
    if (tag.size() >= 20 && (tag.find("xml:lang=\"x-default\"") != std::string_view::npos ||
                             tag.find("xml:lang='x-default'") != std::string_view::npos)) {
      const std::size_t vs = gt + 1;
      if (vs >= region.size()) return std::nullopt;
      const auto ve = region.find(li_close, vs);
      if (ve == std::string_view::npos) return std::nullopt;
      return Range{vs, ve};
    }
    p = gt + 1;
  }
  return std::nullopt;
}

std::optional<std::string> rewrite_packet(std::string_view packet, std::string_view text) {
  const auto range = rights_value_range(packet);
  if (!range) return std::nullopt;
  std::string escaped;
  for (char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped.push_back(c);
  }
  std::string out = concat_parts({packet.substr(0, range->first), escaped, packet.substr(range->second)});
  const std::int64_t g = static_cast<std::int64_t>(escaped.size()) - static_cast<std::int64_t>(range->second - range->first);
  if (out.size() <= 12) return out;
  const auto trailer = out.find("<?xpacket end");
  if (trailer == std::string::npos) return out;
  std::size_t w = trailer;
  while (w > 0 && std::string_view("\t\n\r ").find(out[w - 1]) != std::string_view::npos) --w;
  if (g <= 0) out.insert(w, static_cast<std::size_t>(-g), ' ');
  else if (static_cast<std::int64_t>(trailer - w) >= g) out.erase(w, static_cast<std::size_t>(g));
  return out;
}

std::string unescape_xml(std::string_view b) {
  std::string out;
  std::size_t i = 0;
  while (i < b.size()) {
    if (b[i] == '&') {
      const auto semi = b.substr(i + 1, 10).find(';');
      if (semi != std::string_view::npos) {
        const auto name = b.substr(i + 1, semi);
        if (auto cp = valid_utf8(name) ? carried::reference_value(name, true) : std::nullopt) {
          pexa_core::text::append_utf8(out, *cp);
          i += semi + 2;
          continue;
        }
      }
    }
    out.push_back(b[i]);
    ++i;
  }
  return carried::lossy_utf8(out);
}

std::optional<std::string> mirror_png(std::string_view packet) {
  const auto r = rights_value_range(packet);
  if (!r) return std::nullopt;
  return unescape_xml(packet.substr(r->first, r->second - r->first));
}

Embed<std::string> write_jpeg_xmp(std::string_view bytes, std::string_view text, std::initializer_list<Kind> kinds) {
  const bool iptc = std::find(kinds.begin(), kinds.end(), Kind::Iptc) != kinds.end();
  const bool xmp = std::find(kinds.begin(), kinds.end(), Kind::Xmp) != kinds.end();
  auto segs = ifd0::jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  std::optional<std::size_t> xmp_index;
  for (std::size_t k = 0; k < segs->list.size(); ++k)
    if (segs->list[k].marker == 0xE1 && is_xmp(payload_of(bytes, segs->list[k]))) {
      xmp_index = k;
      break;
    }
  std::string out(bytes);
  for (std::size_t k = segs->list.size(); k-- > 0;) {
    const auto& s = segs->list[k];
    const auto payload = std::string_view(out).substr(s.start + 4, s.end - s.start - 4);
    std::optional<std::string> fresh;
    if (iptc && s.marker == 0xED && is_photoshop(payload)) {
      auto r = rewrite_app13(payload, text);
      if (!r) return err(r.error());
      fresh = std::move(r).value();
    } else if (xmp && xmp_index == k) {
      if (auto packet = rewrite_packet(payload.substr(29), text)) fresh = concat_parts({kXmpId, *packet});
    }
    if (!fresh) continue;
    if (fresh->size() > 0xFFFD) return err(EmbedFault::SegmentTooLarge);
    std::string seg{'\xFF', static_cast<char>(s.marker), static_cast<char>((fresh->size() + 2) >> 8),
                    static_cast<char>((fresh->size() + 2) & 0xFF)};
    seg += *fresh;
    out.replace(s.start, s.end - s.start, seg);
  }
  return out;
}

Embed<MirrorTexts> mirror_jpeg(std::string_view bytes) {
  auto segs = ifd0::jpeg_segments(bytes);
  if (!segs) return err(segs.error());
  MirrorTexts out;
  auto first = first_iptc_copyright(bytes, *segs);
  if (!first) return err(first.error());
  if (*first) out.iptc = carried::lossy_utf8((*first)->data);
  for (const auto& s : segs->list) {
    if (s.marker != 0xE1 || !is_xmp(payload_of(bytes, s))) continue;
    const auto packet = payload_of(bytes, s).substr(29);
    if (auto r = rights_value_range(packet)) out.xmp = unescape_xml(packet.substr(r->first, r->second - r->first));
    break;
  }
  return out;
}

Embed<MirrorPlaces> mirror_places_jpeg(std::string_view header) {
  auto segs = ifd0::jpeg_segments(header);
  if (!segs) return err(segs.error());
  MirrorPlaces out;
  out.packets = xmp_packets(header, *segs);
  auto first = first_iptc_copyright(header, *segs);
  if (!first) return err(first.error());
  if (*first) out.iptc = (*first)->range;
  if (!out.packets.packets.empty()) {
    const auto [ps, pe] = out.packets.packets.front();
    if (auto r = rights_value_range(header.substr(ps, pe - ps))) out.rights = Range{ps + r->first, ps + r->second};
  }
  return out;
}

}  // namespace pexa_embed::mirrors

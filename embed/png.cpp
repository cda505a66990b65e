#include "embed/png.hpp"

#include <zlib.h>

#include "embed/carried.hpp"
#include "embed/cut.hpp"
#include "embed/mirrors.hpp"
#include "photo/png.hpp"

namespace pexa_embed::png {

namespace {

using pexa_core::err;

std::uint32_t be32(std::string_view b, std::uint64_t i) {
  auto at = [&](std::uint64_t k) { return std::uint32_t{static_cast<std::uint8_t>(b[i + k])}; };
  return at(0) << 24 | at(1) << 16 | at(2) << 8 | at(3);
}
std::string be32_bytes(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

}  // namespace

pexa_core::Result<std::vector<PngChunk>, std::string> chunks(std::string_view b) {
  if (b.size() < 8 || b.substr(0, 8) != kSignature) return err(std::string("not a PNG"));
  std::vector<PngChunk> out;
  std::uint64_t at = 8;
  while (true) {
    if (at + 8 > b.size()) return err(std::string("a chunk is longer than the file"));
    const std::uint64_t len = be32(b, at);
    const std::uint64_t end = at + 8 + len + 4;
    if (end > b.size()) return err(std::string("a chunk is longer than the file"));
    out.push_back({at + 8, at + 8 + len, at, end, std::string(b.substr(at + 4, 4))});
    if (out.back().type == "IEND") return out;
    at = end;
  }
}

std::string chunk(std::string_view type, std::string_view data) {
  const std::uint32_t len = data.size() > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(data.size());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  // crc32_z takes lengths beyond 32 bits.
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
  return concat_parts({be32_bytes(len), type, data, be32_bytes(static_cast<std::uint32_t>(crc))});
}

std::string xmp_itxt_body(std::string_view keyword, std::string_view kept, std::string_view packet) {
  return concat_parts({keyword, std::string_view("\0\0\0", 3), kept, packet});
}

std::optional<std::string> chunk_text(std::string_view type, std::string_view data, std::uint64_t limit) {
  const auto zero = data.find('\0');
  if (zero == std::string_view::npos) return std::nullopt;
  if (type == "tEXt") return std::string(data.substr(zero + 1));
  if (type == "zTXt") {
    if (zero + 1 >= data.size()) return std::nullopt;
    return pexa_photo::png::inflate_limited(data.substr(zero + 2), limit);
  }
  if (type == "iTXt") {
    auto f = pexa_photo::png::itxt_fields(data);
    if (!f) return std::nullopt;
    if (f->flag == 1) return pexa_photo::png::inflate_limited(f->text, limit);
    return std::string(f->text);
  }
  return std::nullopt;
}

Embed<Split> split_at_image_data(std::string_view b) {
  auto list = chunks(b);
  if (!list) return err(EmbedFault::MalformedPng);
  std::size_t k = 0;
  while (k < list->size() && (*list)[k].type != "IDAT") ++k;
  if (k == list->size()) return err(EmbedFault::MalformedPng);
  const std::uint64_t start = (*list)[k].start;
  std::uint64_t end = (*list)[k].end;
  while (k + 1 < list->size() && (*list)[k + 1].type == "IDAT") end = (*list)[++k].end;
  return Split{b.substr(0, start), b.substr(start, end - start), b.substr(end)};
}

Embed<std::string> exif_as_jpeg(const std::optional<std::string_view>& body) {
  if (!body) return std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8);
  if (body->size() >= 0xFFF8) return err(EmbedFault::SegmentTooLarge);
  const std::size_t len = body->size() + 8;
  std::string out("\xFF\xD8\xFF\xE1", 4);
  out.push_back(static_cast<char>(len >> 8));
  out.push_back(static_cast<char>(len & 0xFF));
  out.append(kExifPrefix);
  out.append(*body);
  out.append("\xFF\xDA\x00\x02\xFF\xD9", 6);
  return out;
}

std::optional<std::string> tiff_from_jpeg(std::string_view j) {
  std::uint64_t at = 2;
  while (at + 4 <= j.size()) {
    if (static_cast<std::uint8_t>(j[at + 1]) == 0xDA) return std::nullopt;
    const std::uint64_t len = std::uint64_t{static_cast<std::uint8_t>(j[at + 2])} << 8 | static_cast<std::uint8_t>(j[at + 3]);
    if (len < 2 || at + 2 + len > j.size()) return std::nullopt;
    const auto payload = j.substr(at + 4, len - 2);
    if (static_cast<std::uint8_t>(j[at + 1]) == 0xE1 && payload.size() > 5 && payload.substr(0, 6) == kExifPrefix)
      return std::string(payload.substr(6));
    at += 2 + len;
  }
  return std::nullopt;
}

Embed<std::optional<std::string>> read_copyright(std::string_view b) {
  auto list = chunks(b);
  if (!list) return err(EmbedFault::MalformedPng);
  for (const auto& c : *list) {
    if (c.type != "eXIf") continue;
    auto data = b.substr(c.data_start, c.data_end - c.data_start);
    if (data.size() >= 6 && data.substr(0, 6) == kExifPrefix) data.remove_prefix(6);
    auto wrapped = exif_as_jpeg(data);
    if (!wrapped) return err(wrapped.error());
    return ifd0::read_copyright(*wrapped);
  }
  return std::optional<std::string>{};
}

Embed<std::string> embed_png(std::string_view b, std::string_view prefix, std::string_view text) {
  if (carried::png_spells_prefix_unreadable(b, prefix)) return err(EmbedFault::Unchecked);
  auto list = chunks(b);
  if (!list) return err(EmbedFault::MalformedPng);
  const PngChunk* exif = nullptr;
  const PngChunk* xmp = nullptr;
  std::optional<pexa_photo::png::ItxtFields> xmp_fields;
  for (const auto& c : *list) {
    const auto data = b.substr(c.data_start, c.data_end - c.data_start);
    if (c.type == "eXIf" && !exif) exif = &c;
    if (c.type == "iTXt" && !xmp) {
      if (auto f = pexa_photo::png::itxt_fields(data); f && f->keyword == kXmpKeyword) {
        xmp = &c;
        xmp_fields = f;
      }
    }
  }
  std::optional<std::string_view> body;
  bool had_prefix = false;
  if (exif) {
    body = b.substr(exif->data_start, exif->data_end - exif->data_start);
    if (body->size() >= 6 && body->substr(0, 6) == kExifPrefix) {
      had_prefix = true;
      body->remove_prefix(6);
    }
  }
  auto wrapped = exif_as_jpeg(body);
  if (!wrapped) return err(wrapped.error());
  std::string cut = cut::cut_codes(std::move(wrapped).value(), prefix);
  if (text.find('\0') != std::string_view::npos) return err(EmbedFault::ValueHoldsNul);
  for (char c : text)
    if (static_cast<std::uint8_t>(c) >= 0x80) return err(EmbedFault::ValueNotAscii);
  auto written = ifd0::write_copyright(cut, text, prefix);
  if (!written) return err(written.error());
  auto new_body = tiff_from_jpeg(*written);
  if (!new_body) return err(EmbedFault::MalformedExif);
  const std::string exif_chunk = chunk("eXIf", had_prefix ? concat_parts({kExifPrefix, *new_body}) : *new_body);

  std::optional<std::string> xmp_chunk;
  if (xmp) {
    auto packet = pexa_photo::png::itxt_text(*xmp_fields);
    if (!packet) return err(EmbedFault::MalformedExif);
    if (auto fresh = mirrors::rewrite_packet(*packet, text))
      xmp_chunk = chunk("iTXt", xmp_itxt_body(kXmpKeyword, xmp_fields->language_and_translated, *fresh));
  }

  std::uint64_t first_idat = b.size();
  for (const auto& c : *list)
    if (c.type == "IDAT") {
      first_idat = c.start;
      break;
    }
  std::string out(kSignature);
  out.reserve(b.size() + exif_chunk.size() + (xmp_chunk ? xmp_chunk->size() : 0));
  bool exif_written = false;
  for (const auto& c : *list) {
    if (c.type == "IDAT" && c.start == first_idat && !exif_written) {
      out += exif_chunk;
      exif_written = true;
    }
    if (&c == exif) {
      if (c.start < first_idat) {
        out += exif_chunk;
        exif_written = true;
      }
      continue;
    }
    if (&c == xmp && xmp_chunk) {
      out += *xmp_chunk;
      continue;
    }
    out.append(b.substr(c.start, c.end - c.start));
  }
  out.append(b.substr(list->back().end));
  switch (carried::png_carried(out, prefix, text)) {
    case carried::Check::Unreadable: return err(EmbedFault::MalformedPng);
    case carried::Check::NotClean: return err(EmbedFault::CodeUncut);
    case carried::Check::Clean: break;
  }
  return out;
}

}  // namespace pexa_embed::png

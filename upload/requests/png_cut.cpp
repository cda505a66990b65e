#include "upload/requests/png_cut.hpp"

#include <algorithm>
#include <vector>

#include "embed/carried.hpp"
#include "embed/ifd0.hpp"
#include "embed/mirrors.hpp"
#include "embed/png.hpp"
#include "photo/png.hpp"
#include "upload/requests/mod.hpp"

namespace pexa_upload::png_cut {

namespace {

using pexa_core::err;
using pexa_embed::carried::Check;
using Answer = pexa_core::Result<std::string, std::uint8_t>;

constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

std::string_view data_of(std::string_view b, const pexa_embed::png::PngChunk& c) {
  return b.substr(c.data_start, c.data_end - c.data_start);
}

bool is_xmp_itxt(std::string_view data) {
  auto f = pexa_photo::png::itxt_fields(data);
  return f && f->keyword == pexa_embed::png::kXmpKeyword;
}

// The new eXIf data, none when the Copyright carries nothing to cut.
pexa_core::Result<std::optional<std::string>, std::uint8_t> exif_without_codes(std::string_view data,
                                                                               std::string_view prefix) {
  const bool marked = data.size() >= 6 && data.substr(0, 6) == kExifPrefix;
  const std::string_view tiff = marked ? data.substr(6) : data;
  auto wrapped = pexa_embed::png::exif_as_jpeg(tiff);
  if (!wrapped) return err(kExifTooLong);
  if (auto read = pexa_embed::ifd0::read_copyright(*wrapped); !read) return err(static_cast<std::uint8_t>(read.error()));
  auto cut = mod::cut_jpeg(std::move(wrapped).value(), prefix);
  if (!cut) return err(cut.error());
  auto fresh = pexa_embed::png::tiff_from_jpeg(*cut);
  if (!fresh) return err(kBadChunks);
  if (*fresh == tiff) return std::optional<std::string>{};
  return std::optional<std::string>{marked ? std::string(kExifPrefix) + *fresh : std::move(*fresh)};
}

// The new XMP packet, none when its rights carry nothing to cut.
pexa_core::Result<std::optional<std::string>, std::uint8_t> xmp_without_codes(std::string_view data,
                                                                              std::string_view prefix) {
  auto fields = pexa_photo::png::itxt_fields(data);
  if (!fields) return err(kBadChunks);
  auto packet = pexa_photo::png::itxt_text(*fields);
  if (!packet) return err(kBadChunks);
  auto fresh = mod::text_without_codes(pexa_embed::mirrors::mirror_png(*packet), prefix, mod::TextRule::Unicode);
  if (!fresh) return std::optional<std::string>{};
  return rewrite_rights(*packet, *fresh);
}

Answer png_path(std::string bytes, std::string_view prefix) {
  namespace png = pexa_embed::png;
  auto list = png::chunks(bytes);
  if (!list) return err(kBadChunks);
  const std::uint64_t keep = std::min<std::uint64_t>(bytes.size(), list->back().end);
  if (pexa_embed::carried::png_spells_prefix_unreadable(bytes, prefix)) return err(kCodeRemains);
  switch (pexa_embed::carried::png_carried(bytes, prefix, std::nullopt)) {
    case Check::Unreadable: return err(kBadChunks);
    case Check::Clean: bytes.resize(keep); return bytes;
    case Check::NotClean: break;
  }
  const png::PngChunk* exif = nullptr;
  const png::PngChunk* xmp = nullptr;
  for (const auto& c : *list) {
    if (!exif && c.type == "eXIf") exif = &c;
    if (!xmp && c.type == "iTXt" && is_xmp_itxt(data_of(bytes, c))) xmp = &c;
  }
  std::optional<std::string> new_exif, new_xmp;
  if (exif) {
    auto r = exif_without_codes(data_of(bytes, *exif), prefix);
    if (!r) return err(r.error());
    new_exif = std::move(r).value();
  }
  if (xmp) {
    auto r = xmp_without_codes(data_of(bytes, *xmp), prefix);
    if (!r) return err(r.error());
    new_xmp = std::move(r).value();
  }
  // The changed chunks are put in place in the file's own buffer, the later one first so the
  // earlier one's offsets still hold: a large file is never copied whole.
  struct Swap {
    std::uint64_t start = 0, end = 0;
    std::string chunk;
  };
  std::vector<Swap> swaps;
  if (exif && new_exif) swaps.push_back({exif->start, exif->end, png::chunk("eXIf", *new_exif)});
  if (xmp && new_xmp) {
    auto fields = pexa_photo::png::itxt_fields(data_of(bytes, *xmp));
    if (!fields) return err(kBadChunks);
    swaps.push_back({xmp->start, xmp->end,
                     png::chunk("iTXt", png::xmp_itxt_body(png::kXmpKeyword, fields->language_and_translated, *new_xmp))});
  }
  std::sort(swaps.begin(), swaps.end(), [](const Swap& a, const Swap& b) { return a.start > b.start; });
  bytes.resize(keep);
  for (const Swap& swap : swaps) bytes.replace(swap.start, swap.end - swap.start, swap.chunk);
  switch (pexa_embed::carried::png_carried(bytes, prefix, std::nullopt)) {
    case Check::Clean: return bytes;
    case Check::NotClean: return err(kCodeRemains);
    case Check::Unreadable: break;
  }
  return err(kBadChunks);
}

Answer jpeg_path(std::string bytes, std::string_view prefix) {
  namespace carried = pexa_embed::carried;
  auto segments = pexa_embed::ifd0::jpeg_segments(bytes);
  if (!segments) return err(static_cast<std::uint8_t>(segments.error()));
  const std::string_view header = std::string_view(bytes).substr(0, segments->sos);
  if (carried::spells_prefix_unreadable(header, prefix)) return err(kCodeRemains);
  switch (carried::header_spells_code(header, prefix)) {
    case Check::Unreadable: return err(kBadHeader);
    case Check::Clean: return bytes;
    case Check::NotClean: break;
  }
  auto cut = mod::cut_jpeg(std::move(bytes), prefix);
  if (!cut) return err(cut.error());
  auto again = pexa_embed::ifd0::jpeg_segments(*cut);
  if (!again) return err(static_cast<std::uint8_t>(again.error()));
  switch (carried::header_spells_code(std::string_view(*cut).substr(0, again->sos), prefix)) {
    case Check::Unreadable: return err(kBadHeader);
    case Check::NotClean: return err(kCodeRemains);
    case Check::Clean: break;
  }
  return cut;
}

}  // namespace

std::string_view refusal_text(std::uint8_t reason) { return reason == kCodeRemains ? "code-remains" : "unreadable"; }

std::optional<std::string> rewrite_rights(std::string_view packet, std::string_view text) {
  return pexa_embed::mirrors::rewrite_packet(packet, text);
}

Answer bytes_to_send(std::string bytes, std::string_view prefix) {
  if (prefix.empty()) return err(kCodeRemains);
  if (bytes.size() >= 8 && std::string_view(bytes).substr(0, 8) == pexa_embed::png::kSignature)
    return png_path(std::move(bytes), prefix);
  return jpeg_path(std::move(bytes), prefix);
}

}  // namespace pexa_upload::png_cut

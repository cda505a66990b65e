#include "photo/preview.hpp"

#include <algorithm>

#include "core/json.hpp"
#include "core/text.hpp"

namespace pexa_photo::preview {

namespace {

constexpr std::array<std::uint8_t, 16> kCanonMetaUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
constexpr std::array<std::uint8_t, 16> kCanonPreviewUuid = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                            0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

std::string type_text(const std::array<char, 4>& t) {
  std::string out;
  std::string_view raw(t.data(), t.size());
  for (std::size_t i = 0; i < raw.size();) pexa_core::text::append_utf8(out, pexa_core::text::next_code_point(raw, i));
  return out;
}

// The JPEG of a THMB or PRVW box: its length field at payload offset `k`, the bytes after 16.
Answer<std::optional<std::string>> box_jpeg(const Source& src, const Box& box, const char* name, std::size_t k) {
  if (box.end - box.payload < 16) return std::optional<std::string>();
  auto head = src.read_at(box.payload, 16);
  if (!head) return pexa_core::err(PreviewFault::from(std::move(head).error()));
  const std::uint64_t length = be32(*head, k);
  if (box.payload + 16 + length > box.end) {
    return pexa_core::err(PreviewFault{PreviewFault::Kind::Container, std::string(name) + " runs past its box"});
  }
  auto bytes = src.read_at(box.payload + 16, length);
  if (!bytes) return pexa_core::err(PreviewFault::from(std::move(bytes).error()));
  if (bytes->size() >= 2 && static_cast<std::uint8_t>((*bytes)[0]) == 0xFF &&
      static_cast<std::uint8_t>((*bytes)[1]) == 0xD8) {
    return std::optional<std::string>(std::move(bytes).value());
  }
  return std::optional<std::string>();
}

}  // namespace

std::string PreviewFault::display() const {
  switch (kind) {
    case Kind::NoEmbeddedJpeg: return "NoEmbeddedJpeg";
    case Kind::Container: return "Container(" + pexa_core::json::compact(text) + ")";
    case Kind::Io: return "Io(" + pexa_core::json::compact(text) + ")";
  }
  return {};
}

std::optional<PreviewFault> each_box(const Source& src, std::uint64_t start, std::uint64_t end,
                                     const std::function<std::optional<PreviewFault>(const Box&)>& visit) {
  while (end >= 8 && start <= end - 8) {
    auto head = src.read_at(start, 8);
    if (!head) return PreviewFault::from(std::move(head).error());
    Box box;
    box.start = start;
    std::copy_n(head->data() + 4, 4, box.type.begin());
    const std::uint32_t size = be32(*head, 0);
    bool runs_past = false;
    if (size == 0) {
      box.payload = start + 8;
      box.end = end;
    } else if (size == 1) {
      auto large = src.read_at(start + 8, 8);
      if (!large) return PreviewFault::from(std::move(large).error());
      const std::uint64_t big = be64(*large, 0);
      box.payload = start + 16;
      runs_past = big > end - start;
      box.end = runs_past ? end : start + big;
    } else {
      box.payload = start + 8;
      runs_past = size > end - start;
      box.end = runs_past ? end : start + size;
    }
    if (runs_past || box.end < box.payload) {
      return PreviewFault{PreviewFault::Kind::Container,
                          "box " + type_text(box.type) + " at " + std::to_string(start) + " runs past its parent"};
    }
    if (box.is("uuid")) {
      auto user = src.read_at(box.payload, 16);
      if (!user) return PreviewFault::from(std::move(user).error());
      std::copy_n(reinterpret_cast<const std::uint8_t*>(user->data()), 16, box.user_type.begin());
      box.payload += 16;
      if (box.payload > box.end) {
        return PreviewFault{PreviewFault::Kind::Container,
                            "box uuid at " + std::to_string(start) + " runs past its parent"};
      }
    }
    if (auto f = visit(box)) return f;
    if (box.end <= start) break;  // a box never moves the walk backwards
    start = box.end;
  }
  return std::nullopt;
}

Answer<Cr3Parts> cr3_preview(const Source& src, Cr3Read read) {
  // A listing fault anywhere at the top level answers before the brand is looked at.
  if (auto f = each_box(src, 0, src.size(), [](const Box&) { return std::optional<PreviewFault>(); })) {
    return pexa_core::err(std::move(*f));
  }
  const PreviewFault not_cr3{PreviewFault::Kind::Container, "not a CR3"};
  bool first_ok = false;
  (void)each_box(src, 0, src.size(), [&](const Box& b) -> std::optional<PreviewFault> {
    first_ok = b.is("ftyp");
    return PreviewFault{};  // only the first box
  });
  if (!first_ok) return pexa_core::err(not_cr3);
  auto brand = src.read_at(8, 4);
  if (!brand || *brand != "crx ") return pexa_core::err(not_cr3);

  Cr3Parts parts;
  auto take = [&](std::optional<std::string>& slot, Answer<std::optional<std::string>> got) -> std::optional<PreviewFault> {
    if (!got) return std::move(got).error();
    if (*got) slot = std::move(**got);
    return std::nullopt;
  };
  auto fault = each_box(src, 0, src.size(), [&](const Box& top) -> std::optional<PreviewFault> {
    if (top.is("moov")) {
      return each_box(src, top.payload, top.end, [&](const Box& child) -> std::optional<PreviewFault> {
        if (!child.is("uuid") || child.user_type != kCanonMetaUuid) return std::nullopt;
        return each_box(src, child.payload, child.end, [&](const Box& meta) -> std::optional<PreviewFault> {
          if (meta.is("CMT1") || meta.is("CMT2")) {
            auto bytes = src.read_at(meta.payload, meta.end - meta.payload);
            if (!bytes) return PreviewFault::from(std::move(bytes).error());
            (meta.is("CMT1") ? parts.cmt1 : parts.cmt2) = std::move(bytes).value();
          } else if (meta.is("THMB") && read != Cr3Read::Metadata) {
            return take(parts.thmb, box_jpeg(src, meta, "THMB", 8));
          }
          return std::nullopt;
        });
      });
    }
    if (read != Cr3Read::Preview || !top.is("uuid") || top.user_type != kCanonPreviewUuid) return std::nullopt;
    std::uint64_t children = top.payload + 8;
    if (auto probe = src.read_at(top.payload + 4, 4); probe && *probe == "PRVW") children = top.payload;
    return each_box(src, children, top.end, [&](const Box& child) -> std::optional<PreviewFault> {
      if (!child.is("PRVW")) return std::nullopt;
      return take(parts.prvw, box_jpeg(src, child, "PRVW", 12));
    });
  });
  if (fault) return pexa_core::err(std::move(*fault));
  return parts;
}

}  // namespace pexa_photo::preview

namespace pexa_photo::preview {

namespace {

constexpr std::size_t kMaxSubIfds = 64;

PreviewFault container(std::string t) { return {PreviewFault::Kind::Container, std::move(t)}; }

bool starts_jpeg(std::string_view b) {
  return b.size() >= 2 && static_cast<std::uint8_t>(b[0]) == 0xFF && static_cast<std::uint8_t>(b[1]) == 0xD8;
}

template <class T>
using Opt = Answer<std::optional<T>>;

// First number of a tag, or none when absent or empty.
Opt<std::uint32_t> first_number(const Source& src, const TiffHeader& h, const Ifd& ifd, std::uint16_t tag) {
  auto n = tag_numbers(src, h, ifd, tag);
  if (!n) return pexa_core::err(std::move(n).error());
  if (!*n || (*n)->empty()) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>((*n)->front());
}

// Reduced-resolution: NewSubfileType present, non-empty, bit 0 set. Absent: none.
Opt<bool> reduced(const Source& src, const TiffHeader& h, const Ifd& ifd) {
  auto t = first_number(src, h, ifd, 0xFE);
  if (!t) return pexa_core::err(std::move(t).error());
  if (!*t) return std::optional<bool>();
  return std::optional<bool>((**t & 1) != 0);
}

// The EXIF block of a JPEG: APPn and COM segments walked from the start; none when another
// marker comes first.
Opt<std::string> jpeg_exif_block(const Source& src) {
  auto start = src.read_at(0, 2);
  if (!start) return pexa_core::err(PreviewFault::from(std::move(start).error()));
  if (!starts_jpeg(*start)) return pexa_core::err(container("not a JPEG"));
  std::uint64_t p = 2;
  for (;;) {
    auto head = src.read_at(p, 4);
    if (!head) return pexa_core::err(PreviewFault::from(std::move(head).error()));
    if (static_cast<std::uint8_t>((*head)[0]) != 0xFF) return std::optional<std::string>();
    const std::uint8_t m = static_cast<std::uint8_t>((*head)[1]);
    const std::uint16_t l = be16(*head, 2);
    if (l < 2) return pexa_core::err(container("a segment shorter than its own length"));
    if (m == 0xE1 && l > 8) {
      auto data = src.read_at(p + 4, l - 2u);
      if (!data) return pexa_core::err(PreviewFault::from(std::move(data).error()));
      if (data->compare(0, 6, std::string_view("Exif\0\0", 6)) == 0) return std::optional<std::string>(data->substr(6));
    } else if (!((m >= 0xE0 && m <= 0xEF) || m == 0xFE)) {
      return std::optional<std::string>();
    }
    p += l + 2u;
  }
}

// IFD1's JPEG of a TIFF structure, when IFD0 chains to one.
Opt<std::string> ifd1_jpeg(const Source& src) {
  auto h = tiff_header(src);
  if (!h) return pexa_core::err(std::move(h).error());
  auto ifd0 = read_ifd(src, *h, h->first_ifd);
  if (!ifd0) return pexa_core::err(std::move(ifd0).error());
  if (ifd0->next == 0) return std::optional<std::string>();
  auto ifd1 = read_ifd(src, *h, ifd0->next);
  if (!ifd1) return pexa_core::err(std::move(ifd1).error());
  return ifd_jpeg(src, *h, *ifd1);
}

// The raw preview choice of a TIFF-family file.
Answer<std::string> raw_preview(const Source& src) {
  auto h = tiff_header(src);
  if (!h) return pexa_core::err(std::move(h).error());
  auto ifd0 = read_ifd(src, *h, h->first_ifd);
  if (!ifd0) return pexa_core::err(std::move(ifd0).error());
  auto take = [](Opt<std::string>& got) -> std::optional<Answer<std::string>> {
    if (!got) return Answer<std::string>(pexa_core::err(got.error()));
    if (*got) return Answer<std::string>(std::move(**got));
    return std::nullopt;
  };
  auto red = reduced(src, *h, *ifd0);
  if (!red) return pexa_core::err(std::move(red).error());
  if (!(*red && !**red)) {
    auto strip = strip_jpeg(src, *h, *ifd0);
    if (auto a = take(strip)) return std::move(*a);
  }
  auto own = ifd_jpeg(src, *h, *ifd0);
  if (auto a = take(own)) return std::move(*a);

  auto subs = tag_numbers(src, *h, *ifd0, 0x14A);
  if (!subs) return pexa_core::err(std::move(subs).error());
  std::optional<std::string> best;
  if (*subs) {
    std::vector<std::uint32_t> seen;  // at most 64 distinct SubIFDs are looked at
    for (std::uint32_t offset : **subs) {
      if (std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
      if (seen.size() == kMaxSubIfds) break;
      seen.push_back(offset);
      auto sub = read_ifd(src, *h, offset);
      if (!sub) return pexa_core::err(std::move(sub).error());
      auto r = reduced(src, *h, *sub);
      if (!r) return pexa_core::err(std::move(r).error());
      if (!*r || !**r) continue;
      for (bool strip : {false, true}) {
        auto got = strip ? strip_jpeg(src, *h, *sub) : ifd_jpeg(src, *h, *sub);
        if (!got) return pexa_core::err(std::move(got).error());
        if (*got && (!best || (*got)->size() > best->size())) best = std::move(**got);
      }
    }
  }
  if (best) return std::move(*best);
  if (ifd0->next != 0) {
    auto ifd1 = read_ifd(src, *h, ifd0->next);
    if (!ifd1) return pexa_core::err(std::move(ifd1).error());
    auto j = ifd_jpeg(src, *h, *ifd1);
    if (auto a = take(j)) return std::move(*a);
  }
  return pexa_core::err(PreviewFault{});
}

}  // namespace

std::uint16_t u16_of(const TiffHeader& h, const char* b) {
  const std::string_view v(b, 2);
  return h.little ? le16(v, 0) : be16(v, 0);
}
std::uint32_t u32_of(const TiffHeader& h, const char* b) {
  const std::string_view v(b, 4);
  return h.little ? le32(v, 0) : be32(v, 0);
}

Answer<TiffHeader> tiff_header(const Source& src) {
  auto b = src.read_at(0, 8);
  if (!b) return pexa_core::err(PreviewFault::from(std::move(b).error()));
  TiffHeader h;
  if (b->compare(0, 4, std::string_view("II\x2A\0", 4)) == 0) {
    h.little = true;
  } else if (b->compare(0, 4, std::string_view("MM\0\x2A", 4)) == 0) {
    h.little = false;
  } else {
    return pexa_core::err(container("not a TIFF"));
  }
  h.first_ifd = u32_of(h, b->data() + 4);
  return h;
}

Answer<Ifd> read_ifd(const Source& src, const TiffHeader& h, std::uint64_t offset) {
  auto n_bytes = src.read_at(offset, 2);
  if (!n_bytes) return pexa_core::err(PreviewFault::from(std::move(n_bytes).error()));
  const std::uint64_t n = u16_of(h, n_bytes->data());
  auto body = src.read_at(offset + 2, n * 12 + 4);
  if (!body) return pexa_core::err(PreviewFault::from(std::move(body).error()));
  Ifd ifd;
  ifd.entries.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const char* e = body->data() + i * 12;
    IfdEntry entry{u16_of(h, e), u16_of(h, e + 2), u32_of(h, e + 4), {}};
    std::copy_n(e + 8, 4, entry.word.begin());
    ifd.entries.push_back(entry);
  }
  ifd.next = u32_of(h, body->data() + n * 12);
  return ifd;
}

Answer<std::optional<std::vector<std::uint32_t>>> tag_numbers(const Source& src, const TiffHeader& h, const Ifd& ifd,
                                                              std::uint16_t tag) {
  using Out = std::optional<std::vector<std::uint32_t>>;
  for (const IfdEntry& e : ifd.entries) {
    if (e.tag != tag) continue;
    const std::uint64_t unit = e.type == 3 ? 2 : e.type == 4 ? 4 : 0;
    if (unit == 0) return Out();
    const std::uint64_t size = unit * e.count;
    std::string bytes;
    if (size > 4) {
      auto r = src.read_at(u32_of(h, e.word.data()), size);
      if (!r) return pexa_core::err(PreviewFault::from(std::move(r).error()));
      bytes = std::move(r).value();
    } else {
      bytes.assign(e.word.data(), static_cast<std::size_t>(size));
    }
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(e.count));
    for (std::uint64_t i = 0; i < e.count; ++i) {
      const char* at = bytes.data() + i * unit;
      out.push_back(unit == 2 ? u16_of(h, at) : u32_of(h, at));
    }
    return Out(std::move(out));
  }
  return Out();
}

Answer<std::optional<std::string>> ifd_jpeg(const Source& src, const TiffHeader& h, const Ifd& ifd) {
  auto offset = first_number(src, h, ifd, 0x201);
  if (!offset) return pexa_core::err(std::move(offset).error());
  auto length = first_number(src, h, ifd, 0x202);
  if (!length) return pexa_core::err(std::move(length).error());
  if (!*offset || !*length) return std::optional<std::string>();
  auto bytes = src.read_at(**offset, **length);
  if (!bytes) return pexa_core::err(PreviewFault::from(std::move(bytes).error()));
  if (!starts_jpeg(*bytes)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes).value());
}

Answer<std::optional<std::string>> strip_jpeg(const Source& src, const TiffHeader& h, const Ifd& ifd) {
  using Out = std::optional<std::string>;
  auto offsets = tag_numbers(src, h, ifd, 0x111);
  if (!offsets) return pexa_core::err(std::move(offsets).error());
  auto counts = tag_numbers(src, h, ifd, 0x117);
  if (!counts) return pexa_core::err(std::move(counts).error());
  if (!*offsets || !*counts || (*offsets)->size() != 1 || (*counts)->size() != 1) return Out();
  const std::uint64_t at = (*offsets)->front(), n = (*counts)->front();
  if (n < 4) return Out();
  auto head = src.read_at(at, 4);
  if (!head) return pexa_core::err(PreviewFault::from(std::move(head).error()));
  if (!starts_jpeg(*head)) return Out();
  auto strip = src.read_at(at, n);
  if (!strip) return pexa_core::err(PreviewFault::from(std::move(strip).error()));
  if (!has_supported_frame(*strip)) return Out();
  return Out(std::move(strip).value());
}

bool has_supported_frame(std::string_view j) {
  std::size_t p = 2;
  while (j.size() >= 4 && p <= j.size() - 4) {
    if (static_cast<std::uint8_t>(j[p]) != 0xFF) return false;
    const std::uint8_t m = static_cast<std::uint8_t>(j[p + 1]);
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
    } else if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      return true;
    } else if (m == 0xD8 || m == 0xD9 || m == 0xDA) {
      return false;
    } else if (m == 0xFF) {
      p += 1;
    } else {
      p += 2 + be16(j, p + 2);
    }
  }
  return false;
}

Answer<std::optional<std::string>> header_thumbnail(const std::filesystem::path& path, pexa_core::photo::Container kind) {
  using pexa_core::photo::Container;
  using Out = std::optional<std::string>;
  if (kind == Container::Png) return Out();
  auto src = Source::open(path);
  if (!src) return pexa_core::err(PreviewFault::from(std::move(src).error()));
  return thumbnail_of(*src, kind);
}

Answer<std::optional<std::string>> thumbnail_of(const Source& src, pexa_core::photo::Container kind) {
  using pexa_core::photo::Container;
  using Out = std::optional<std::string>;
  switch (kind) {
    case Container::Png: return Out();
    case Container::Tiff: return ifd1_jpeg(src);
    case Container::Cr3: {
      auto parts = cr3_preview(src, Cr3Read::Thumbnail);
      if (!parts) return pexa_core::err(std::move(parts).error());
      return std::move(parts->thmb);
    }
    case Container::Jpeg: break;
  }
  auto block = jpeg_exif_block(src);
  if (!block) return pexa_core::err(std::move(block).error());
  if (!*block) return Out();
  return ifd1_jpeg(Source::of(**block));
}

Answer<std::string> large_source(const std::filesystem::path& path, pexa_core::photo::Container kind) {
  using pexa_core::photo::Container;
  auto src = Source::open(path);
  if (!src) return pexa_core::err(PreviewFault::from(std::move(src).error()));
  return large_source_of(*src, kind);
}

Answer<std::string> large_source_of(const Source& src, pexa_core::photo::Container kind) {
  using pexa_core::photo::Container;
  switch (kind) {
    case Container::Jpeg:
    case Container::Png: {
      auto all = src.read_at(0, src.size());
      if (!all) return pexa_core::err(PreviewFault::from(std::move(all).error()));
      return std::move(all).value();
    }
    case Container::Tiff: return raw_preview(src);
    case Container::Cr3: break;
  }
  auto parts = cr3_preview(src, Cr3Read::Preview);
  if (!parts) return pexa_core::err(std::move(parts).error());
  if (!parts->prvw) return pexa_core::err(PreviewFault{});
  return std::move(*parts->prvw);
}

}  // namespace pexa_photo::preview

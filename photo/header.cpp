#include "photo/header.hpp"

#include "photo/png.hpp"
#include "photo/preview.hpp"
#include "photo/source.hpp"

namespace pexa_photo::header {

namespace {

using preview::PreviewFault;
using Outcome = pexa_core::Result<HeaderRead, std::string>;

constexpr std::size_t kFieldCap = 65'536;
constexpr std::uint64_t kElementSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// Sequential reads that tell the end of the file from a failure.
class Reader {
 public:
  explicit Reader(const Source& src) : in_(src) {}
  bool read(std::uint64_t n, std::string& out) { return note(in_.read(n, out)); }
  std::optional<std::uint8_t> byte() {
    std::uint8_t b = 0;
    if (!note(in_.byte(b))) return std::nullopt;
    return b;
  }
  bool skip(std::uint64_t n) { return in_.skip(n); }
  std::optional<std::string> error;

 private:
  bool note(Sequential::Got g) {
    if (g == Sequential::Got::Failed) error = in_.failure();
    return g == Sequential::Got::Ok;
  }
  Sequential in_;
};

Outcome nothing_or_failure(const Reader& r) {
  if (r.error) return pexa_core::err(*r.error);
  return HeaderRead{Nothing{}};
}

Outcome jpeg_header(const Source& src) {
  Reader in(src);
  std::string buf;
  auto b0 = in.byte();
  auto b1 = b0 && *b0 == 0xFF ? in.byte() : std::nullopt;
  if (!b0 || !b1) return nothing_or_failure(in);
  if (*b1 != 0xD8) return HeaderRead{Nothing{}};
  buf = "\xFF\xD8";
  for (;;) {
    auto ff = in.byte();
    if (!ff) return nothing_or_failure(in);
    if (*ff != 0xFF) return HeaderRead{Nothing{}};
    std::optional<std::uint8_t> m;
    for (;;) {
      if (buf.size() > kHeaderCap - 1) return HeaderRead{Nothing{}};
      buf.push_back('\xFF');
      m = in.byte();
      if (!m) return nothing_or_failure(in);
      if (*m != 0xFF) break;
    }
    if (*m == 0xDA) {
      buf.pop_back();
      return HeaderRead{Jpeg{std::move(buf)}};
    }
    if (!push_capped(buf, std::string(1, static_cast<char>(*m)))) return HeaderRead{Nothing{}};
    if (*m == 0x01 || (*m >= 0xD0 && *m <= 0xD8)) continue;
    if (*m == 0xD9) return HeaderRead{Nothing{}};
    std::string len;
    if (!in.read(2, len)) return nothing_or_failure(in);
    if (!push_capped(buf, len)) return HeaderRead{Nothing{}};
    const std::uint64_t l = be16(len, 0);
    if (l < 2 || buf.size() + l - 2 > kHeaderCap) return HeaderRead{Nothing{}};
    if (!in.read(l - 2, buf)) return nothing_or_failure(in);
  }
}

Outcome png_header(const Source& src) {
  Reader in(src);
  std::string buf;
  if (!in.read(8, buf)) return nothing_or_failure(in);
  if (buf != std::string_view("\x89PNG\r\n\x1A\n", 8)) return HeaderRead{Nothing{}};
  for (;;) {
    std::string head;
    if (!in.read(8, head)) return nothing_or_failure(in);
    const std::uint64_t n = be32(head, 0);
    const std::string_view type = std::string_view(head).substr(4);
    if (type == "IDAT" || type == "fdAT") {
      if (!in.skip(n + 4)) return HeaderRead{Nothing{}};
      continue;
    }
    if (buf.size() + n + 12 > kHeaderCap) return HeaderRead{Nothing{}};
    buf += head;
    if (!in.read(n + 4, buf)) return nothing_or_failure(in);
    if (type == "IEND") return HeaderRead{Png{std::move(buf)}};
  }
}

// Collects code fields; the running total of their bytes is capped too.
struct Collector {
  const Source& src;
  preview::TiffHeader h;
  CodeFields& out;
  std::size_t total = 0;

  pexa_core::Result<RawField, PreviewFault> raw(const preview::IfdEntry& e) {
    if (e.type == 0 || e.type > 13) {
      return pexa_core::err(PreviewFault{PreviewFault::Kind::Container,
                                         "an entry of type " + std::to_string(e.type) + ", which TIFF does not define"});
    }
    const std::uint64_t size = kElementSize[e.type] * e.count;
    if (size > kFieldCap) {
      return pexa_core::err(
          PreviewFault{PreviewFault::Kind::Container, "a " + std::to_string(size) + "-byte text field"});
    }
    total += static_cast<std::size_t>(size);
    if (total > kHeaderCap) return pexa_core::err(PreviewFault{PreviewFault::Kind::Container, "the code fields are too large"});
    RawField f{e.type, h.little, {}};
    if (size > 4) {
      auto r = src.read_at(preview::u32_of(h, e.word.data()), size);
      if (!r) return pexa_core::err(PreviewFault::from(std::move(r).error()));
      f.bytes = std::move(r).value();
    } else {
      f.bytes.assign(e.word.data(), static_cast<std::size_t>(size));
    }
    return f;
  }

  // Reads an IFD's code fields: IFD0 takes Copyright, the Exif IFD UserComment; both 0x2043.
  std::optional<PreviewFault> ifd(const preview::Ifd& ifd, bool exif, std::optional<std::uint32_t>* exif_at) {
    for (const preview::IfdEntry& e : ifd.entries) {
      const bool wanted = e.tag == 0x2043 || (!exif && e.tag == 0x8298) || (exif && e.tag == 0x9286);
      if (!exif && exif_at && e.tag == 0x8769) {
        if (e.count == 1) *exif_at = preview::u32_of(h, e.word.data());
        continue;
      }
      if (!wanted) continue;
      auto f = raw(e);
      if (!f) return std::move(f).error();
      if (e.tag == 0x2043) {
        out.tag_2043.push_back(std::move(f).value());
      } else {
        (exif ? out.user_comment : out.copyright) = std::move(f).value();
      }
    }
    return std::nullopt;
  }
};

preview::Answer<std::optional<CodeFields>> tiff_fields(const Source& src) {
  auto h = preview::tiff_header(src);
  if (!h) return pexa_core::err(std::move(h).error());
  auto ifd0 = preview::read_ifd(src, *h, h->first_ifd);
  if (!ifd0) return pexa_core::err(std::move(ifd0).error());
  CodeFields fields;
  Collector c{src, *h, fields};
  std::optional<std::uint32_t> exif_at;
  if (auto f = c.ifd(*ifd0, false, &exif_at)) return pexa_core::err(std::move(*f));
  if (exif_at) {
    auto exif = preview::read_ifd(src, *h, *exif_at);
    if (!exif) return pexa_core::err(std::move(exif).error());
    if (auto f = c.ifd(*exif, true, nullptr)) return pexa_core::err(std::move(*f));
  }
  return std::optional<CodeFields>(std::move(fields));
}

preview::Answer<std::optional<CodeFields>> cr3_fields(const Source& src) {
  auto parts = preview::cr3_preview(src, preview::Cr3Read::Metadata);
  if (!parts) return pexa_core::err(std::move(parts).error());
  if (!parts->cmt1 && !parts->cmt2) return std::optional<CodeFields>();
  CodeFields fields;
  std::size_t total = 0;
  for (bool exif : {false, true}) {
    const auto& block = exif ? parts->cmt2 : parts->cmt1;
    if (!block) continue;
    const Source mem = Source::of(*block);
    auto h = preview::tiff_header(mem);
    if (!h) return pexa_core::err(std::move(h).error());
    auto ifd = preview::read_ifd(mem, *h, h->first_ifd);
    if (!ifd) return pexa_core::err(std::move(ifd).error());
    Collector c{mem, *h, fields, total};
    if (auto f = c.ifd(*ifd, exif, nullptr)) return pexa_core::err(std::move(*f));
    total = c.total;
  }
  return std::optional<CodeFields>(std::move(fields));
}

}  // namespace

bool push_capped(std::string& buffer, std::string_view bytes) {
  if (bytes.size() > kHeaderCap - std::min(buffer.size(), kHeaderCap)) return false;
  buffer.append(bytes);
  return true;
}

Outcome read_header(const std::filesystem::path& path, pexa_core::photo::Container kind) {
  using pexa_core::photo::Container;
  auto src = Source::open(path);
  if (!src) return pexa_core::err(src.error().text);
  return header_of(*src, kind);
}

Outcome header_of(const Source& src, pexa_core::photo::Container kind) {
  using pexa_core::photo::Container;
  switch (kind) {
    case Container::Jpeg: return jpeg_header(src);
    case Container::Png: return png_header(src);
    case Container::Tiff:
    case Container::Cr3: break;
  }
  auto fields = kind == Container::Tiff ? tiff_fields(src) : cr3_fields(src);
  if (!fields) {
    if (fields.error().kind == PreviewFault::Kind::Io) return pexa_core::err(fields.error().text);
    return HeaderRead{Nothing{}};
  }
  return HeaderRead{Tiff{std::move(fields).value()}};
}

}  // namespace pexa_photo::header

#include "photo/exif.hpp"

#include <array>
#include <string_view>

#include "core/text.hpp"
#include "photo/png.hpp"
#include "photo/preview.hpp"

namespace pexa_photo::exif {

namespace {

constexpr std::uint64_t kMaxText = 65'536;
constexpr int kMaxIfds = 8;

ReaderError format(std::string m) { return {ReaderError::Kind::Format, std::move(m)}; }
ReaderError not_found() { return {ReaderError::Kind::NotFound, {}}; }
ReaderError from_read(const ReadFault& f, std::string_view format_message) {
  if (f.kind == ReadFault::Kind::Io) return {ReaderError::Kind::Io, f.text};
  return format(std::string(format_message));
}

enum class Ctx : std::uint8_t { Tiff, Exif, Gps, Interop };

std::uint64_t unit_size(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;  // an unknown type has no value to check
  }
}

// Where a gathered field's value lies: the source offset of its bytes and their count.
struct Pending {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
};

enum Slot { kDate, kSubSec, kModel, kSerial, kOrientation, kWidth, kHeight, kSlots };

class TiffParser {
 public:
  TiffParser(const Source& src, std::uint64_t base, std::uint64_t length, CaptureFields& fields)
      : src_(src), base_(base), length_(length), fields_(fields) {}

  std::optional<ReaderError> run() {
    if (length_ < 8) return format("Truncated TIFF header");
    auto head = src_.read_at(base_, 8);
    if (!head) return from_read(head.error(), "Truncated TIFF header");
    if (head->compare(0, 2, "II") == 0) {
      little_ = true;
    } else if (head->compare(0, 2, "MM") != 0) {
      return format("Invalid TIFF byte order");
    }
    if (u16(*head, 2) != 42) return format("Invalid forty two");
    std::uint64_t offset = u32(*head, 4);
    for (int number = 0; offset != 0; ++number) {
      if (number >= kMaxIfds) return format("Limit the IFD count to 8");
      std::uint32_t next = 0;
      if (auto e = ifd(offset, Ctx::Tiff, static_cast<std::uint32_t>(number), next)) return e;
      offset = next;
    }
    return resolve();
  }

 private:
  std::uint16_t u16(std::string_view b, std::size_t at) const { return little_ ? le16(b, at) : be16(b, at); }
  std::uint32_t u32(std::string_view b, std::size_t at) const { return little_ ? le32(b, at) : be32(b, at); }
  bool fits(std::uint64_t offset, std::uint64_t n) const { return offset <= length_ && n <= length_ - offset; }

  std::optional<ReaderError> ifd(std::uint64_t offset, Ctx ctx, std::uint32_t number, std::uint32_t& next) {
    if (!fits(offset, 2)) return format("Truncated IFD count");
    auto count_bytes = src_.read_at(base_ + offset, 2);
    if (!count_bytes) return from_read(count_bytes.error(), "Truncated IFD count");
    const std::uint64_t n = u16(*count_bytes, 0);
    if (!fits(offset + 2, n * 12)) return format("Truncated IFD");
    if (!fits(offset + 2 + n * 12, 4)) return format("Truncated next IFD offset");
    auto body = src_.read_at(base_ + offset + 2, n * 12 + 4);
    if (!body) return from_read(body.error(), "Truncated IFD");
    next = u32(*body, static_cast<std::size_t>(n * 12));
    // Each pointer is followed once per IFD: repeated pointer entries cannot multiply the work.
    bool followed[3] = {false, false, false};
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::size_t e = static_cast<std::size_t>(i * 12);
      const std::uint16_t tag = u16(*body, e);
      const std::uint16_t type = u16(*body, e + 2);
      const std::uint32_t count = u32(*body, e + 4);
      const std::uint64_t bytes = unit_size(type) * count;
      std::uint64_t at = offset + 2 + e + 8;
      if (bytes > 4) {
        at = u32(*body, e + 8);
        if (!fits(at, bytes)) return format("Truncated field value");
      }
      int pointer = -1;
      Ctx child = ctx;
      if (ctx == Ctx::Tiff && tag == 0x8769) pointer = 0, child = Ctx::Exif;
      if (ctx == Ctx::Tiff && tag == 0x8825) pointer = 1, child = Ctx::Gps;
      if (ctx == Ctx::Exif && tag == 0xA005) pointer = 2, child = Ctx::Interop;
      if (pointer >= 0) {
        if ((type != 4 && type != 13) || count != 1) return format("Invalid pointer");
        if (followed[pointer]) continue;
        followed[pointer] = true;
        std::uint32_t child_next = 0;
        if (auto err = ifd(u32(*body, e + 8), child, number, child_next)) return err;
        if (child_next != 0) return format("Unexpected next IFD");
        continue;
      }
      if (number == 0 && (ctx == Ctx::Tiff || ctx == Ctx::Exif)) offer(tag, Pending{type, count, at, bytes});
    }
    return std::nullopt;
  }

  // Keeps the first field per tag that gives a value (by its type and count alone).
  void offer(std::uint16_t tag, const Pending& p) {
    int slot = -1;
    bool text = false;
    switch (tag) {
      case 0x9003: slot = kDate, text = true; break;
      case 0x9291: slot = kSubSec, text = true; break;
      case 0x0110: slot = kModel, text = true; break;
      case 0xA431: slot = kSerial, text = true; break;
      case 0x0112: slot = kOrientation; break;
      case 0xA002: slot = kWidth; break;
      case 0xA003: slot = kHeight; break;
      default: return;
    }
    if (pending_[slot] || taken(slot)) return;
    const bool gives = text ? (p.type == 2 && p.count >= 1) : ((p.type == 1 || p.type == 3 || p.type == 4) && p.count >= 1);
    if (gives) pending_[slot] = p;
  }

  bool taken(int slot) const {
    switch (slot) {
      case kDate: return fields_.date_time_original.has_value();
      case kSubSec: return fields_.sub_sec.has_value();
      case kModel: return fields_.model.has_value();
      case kSerial: return fields_.serial.has_value();
      case kOrientation: return fields_.orientation.has_value();
      case kWidth: return fields_.width.has_value();
      default: return fields_.height.has_value();
    }
  }

  // Reads the values of the gathered fields, now that the whole block has parsed.
  std::optional<ReaderError> resolve() {
    for (int slot = 0; slot < kSlots; ++slot) {
      if (!pending_[slot]) continue;
      const Pending& p = *pending_[slot];
      auto raw = src_.read_at(base_ + p.at, std::min(p.bytes, p.type == 2 ? kMaxText : std::uint64_t{4}));
      if (!raw) return from_read(raw.error(), "Truncated field value");
      if (p.type == 2) {
        std::string first = raw->substr(0, raw->find('\0'));
        switch (slot) {
          case kDate: fields_.date_time_original = std::move(first); break;
          case kSubSec: fields_.sub_sec = std::move(first); break;
          case kModel: fields_.model = clean_text(first); break;
          default: fields_.serial = clean_text(first); break;
        }
        continue;
      }
      const std::uint32_t value = p.type == 1 ? static_cast<std::uint8_t>((*raw)[0])
                                  : p.type == 3 ? u16(*raw, 0)
                                                : u32(*raw, 0);
      (slot == kOrientation ? fields_.orientation : slot == kWidth ? fields_.width : fields_.height) = value;
    }
    return std::nullopt;
  }

  static std::string clean_text(std::string_view raw) {
    std::string utf8;
    for (std::size_t i = 0; i < raw.size();) pexa_core::text::append_utf8(utf8, pexa_core::text::next_code_point(raw, i));
    return std::string(pexa_core::text::trim_white_space(utf8));
  }

  const Source& src_;
  std::uint64_t base_;
  std::uint64_t length_;
  CaptureFields& fields_;
  bool little_ = false;
  std::array<std::optional<Pending>, kSlots> pending_{};
};

// A TIFF block found in a container: a window of the file, or bytes read out of it.
struct Block {
  std::string bytes;
  std::uint64_t base = 0;
  std::uint64_t length = 0;
  bool in_file = false;
};

using Found = pexa_core::Result<Block, ReaderError>;

Found owned(std::string bytes) {
  Block b;
  b.length = bytes.size();
  b.bytes = std::move(bytes);
  return b;
}

// The next byte of a JPEG walk, none at the end of the file, or an Io failure.
pexa_core::Result<std::optional<std::uint8_t>, ReaderError> next_byte(Sequential& in) {
  std::uint8_t b = 0;
  switch (in.byte(b)) {
    case Sequential::Got::Ok: return std::optional<std::uint8_t>(b);
    case Sequential::Got::End: return std::optional<std::uint8_t>();
    case Sequential::Got::Failed: break;
  }
  return pexa_core::err(ReaderError{ReaderError::Kind::Io, in.failure()});
}

Found jpeg_exif(const Source& src) {
  const ReaderError broken = format("Broken JPEG file");
  auto head = src.read_some(0, 2);
  if (!head) return pexa_core::err(ReaderError{ReaderError::Kind::Io, head.error().text});
  if (*head != "\xFF\xD8") return pexa_core::err(format("Not a JPEG file"));
  Sequential c(src);
  c.seek(2);
  for (;;) {
    std::optional<std::uint8_t> b;
    do {  // to the next FF
      auto r = next_byte(c);
      if (!r) return pexa_core::err(r.error());
      b = *r;
      if (!b) return pexa_core::err(broken);
    } while (*b != 0xFF);
    do {  // past any fill bytes
      auto r = next_byte(c);
      if (!r) return pexa_core::err(r.error());
      b = *r;
      if (!b) return pexa_core::err(broken);
    } while (*b == 0xFF);
    const std::uint8_t code = *b;
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (code == 0xD8) return pexa_core::err(format("Unexpected SOI"));
    if (code == 0xD9) return pexa_core::err(not_found());
    // The scan begins: nothing after it is metadata (the code writer keeps to the same rule).
    if (code == 0xDA) return pexa_core::err(not_found());
    if (!src.holds(c.pos(), 2)) return pexa_core::err(broken);
    auto len_bytes = src.read_at(c.pos(), 2);
    if (!len_bytes) return pexa_core::err(ReaderError{ReaderError::Kind::Io, len_bytes.error().text});
    const std::uint16_t length = be16(*len_bytes, 0);
    if (length < 2) return pexa_core::err(format("Invalid segment length"));
    const std::uint64_t data = c.pos() + 2;
    if (!src.holds(data, length - 2u)) return pexa_core::err(broken);
    if (code == 0xE1 && length - 2u >= 6) {
      auto seg = src.read_at(data, length - 2u);
      if (!seg) return pexa_core::err(ReaderError{ReaderError::Kind::Io, seg.error().text});
      if (seg->compare(0, 6, std::string_view("Exif\0\0", 6)) == 0) return owned(seg->substr(6));
    }
    c.seek(data + length - 2u);
  }
}

Found png_exif(const Source& src) {
  const ReaderError broken = format("Broken PNG file");
  std::uint64_t pos = 8;
  for (;;) {
    if (!src.holds(pos, 8)) return pexa_core::err(broken);
    auto head = src.read_at(pos, 8);
    if (!head) return pexa_core::err(ReaderError{ReaderError::Kind::Io, head.error().text});
    const std::uint32_t length = be32(*head, 0);
    if (length > 0x7FFFFFFFu) return pexa_core::err(format("Invalid chunk length"));
    const std::string_view type = std::string_view(*head).substr(4, 4);
    if (!src.holds(pos + 8, std::uint64_t{length} + 4)) return pexa_core::err(broken);
    if (type == "eXIf") {
      auto data = src.read_at(pos + 8, length);
      if (!data) return pexa_core::err(from_read(data.error(), "Broken PNG file"));
      return owned(std::move(data).value());
    }
    if (type == "IEND") return pexa_core::err(not_found());
    pos += 12 + std::uint64_t{length};
  }
}

Found webp_exif(const Source& src) {
  auto head = src.read_at(0, 12);
  if (!head || head->compare(0, 4, "RIFF") != 0 || head->compare(8, 4, "WEBP") != 0) {
    return pexa_core::err(format("Not a WebP file"));
  }
  const std::uint64_t riff = le32(*head, 4);
  if (riff < 4) return pexa_core::err(format("Invalid header file size"));
  if (!src.holds(8, riff)) return pexa_core::err(format("Broken WebP file"));
  const std::uint64_t end = 8 + riff;
  std::uint64_t pos = 12;
  while (pos < end) {
    if (end - pos < 8) return pexa_core::err(format("Chunk overflowing parent"));
    auto chunk = src.read_at(pos, 8);
    if (!chunk) return pexa_core::err(from_read(chunk.error(), "Broken WebP file"));
    const std::uint64_t size = le32(*chunk, 4);
    if (size > end - pos - 8) return pexa_core::err(format("Chunk overflowing parent"));
    if (chunk->compare(0, 4, "EXIF") == 0) {
      auto data = src.read_at(pos + 8, size);
      if (!data) return pexa_core::err(from_read(data.error(), "Broken WebP file"));
      std::string bytes = std::move(data).value();
      if (bytes.compare(0, 6, std::string_view("Exif\0\0", 6)) == 0) bytes.erase(0, 6);
      return owned(std::move(bytes));
    }
    pos += 8 + size + (size & 1);
  }
  return pexa_core::err(not_found());
}

constexpr std::array<std::string_view, 7> kHeifBrands = {"mif1", "msf1", "heic", "heix", "hevc", "hevx", "avif"};

// True when the file starts with an "ftyp" box naming a HEIF brand (major or compatible).
bool is_heif(std::string_view first) {
  if (first.size() < 12 || first.compare(4, 4, "ftyp") != 0) return false;
  const std::uint64_t size = be32(first, 0);
  if (size < 12) return false;
  const std::uint64_t end = std::min<std::uint64_t>(size, first.size());
  auto brand_ok = [](std::string_view b) {
    for (auto h : kHeifBrands) {
      if (b == h) return true;
    }
    return false;
  };
  if (brand_ok(first.substr(8, 4))) return true;
  for (std::uint64_t at = 16; at + 4 <= end; at += 4) {
    if (brand_ok(first.substr(static_cast<std::size_t>(at), 4))) return true;
  }
  return false;
}

// HEIF boxes: walked one by one, no list kept.
struct HeifBox {
  std::uint64_t payload = 0;
  std::uint64_t end = 0;
  std::string type;
};

template <class F>
std::optional<ReaderError> heif_boxes(const Source& src, std::uint64_t start, std::uint64_t end, F&& visit) {
  while (start < end) {
    if (end - start < 8) return format("Broken HEIF file");
    auto head = src.read_at(start, 8);
    if (!head) return from_read(head.error(), "Broken HEIF file");
    std::uint64_t size = be32(*head, 0);
    HeifBox box{start + 8, 0, head->substr(4, 4)};
    if (size == 1) {
      if (end - start < 16) return format("Broken HEIF file");
      auto large = src.read_at(start + 8, 8);
      if (!large) return from_read(large.error(), "Broken HEIF file");
      size = be64(*large, 0);
      box.payload = start + 16;
      if (size < 16) return format("Box too small");
    } else if (size == 0) {
      size = end - start;
    } else if (size < 8) {
      return format("Box too small");
    }
    if (size > end - start) return format("Invalid box size");
    box.end = start + size;
    if (auto e = visit(box)) return e;
    start = box.end;
  }
  return std::nullopt;
}

// The widths a HEIF number field may have (0 gives 0).
bool known_width(unsigned n) { return n == 0 || n == 1 || n == 2 || n == 4 || n == 8; }

// Reads `n` (1, 2, 4 or 8; 0 gives 0) big-endian bytes at `at` of `b`, moving `at` on.
bool take_be(std::string_view b, std::size_t& at, unsigned n, std::uint64_t& out) {
  if (!known_width(n)) return false;
  if (b.size() - std::min(b.size(), at) < n) return false;
  out = 0;
  for (unsigned i = 0; i < n; ++i) out = (out << 8) | static_cast<std::uint8_t>(b[at + i]);
  at += n;
  return true;
}

Found heif_exif(const Source& src) {
  const ReaderError broken = format("Broken HEIF file");
  std::optional<HeifBox> meta;
  if (auto e = heif_boxes(src, 0, src.size(), [&](const HeifBox& b) -> std::optional<ReaderError> {
        if (b.type == "meta" && !meta) meta = b;
        return std::nullopt;
      })) {
    return pexa_core::err(*e);
  }
  if (!meta) return pexa_core::err(not_found());
  if (meta->end - meta->payload < 4) return pexa_core::err(format("Box too small"));
  std::optional<HeifBox> iinf, iloc;
  if (auto e = heif_boxes(src, meta->payload + 4, meta->end, [&](const HeifBox& b) -> std::optional<ReaderError> {
        if (b.type == "iinf" && !iinf) iinf = b;
        if (b.type == "iloc" && !iloc) iloc = b;
        return std::nullopt;
      })) {
    return pexa_core::err(*e);
  }
  if (!iinf || !iloc) return pexa_core::err(not_found());

  // The Exif item's id, from the item infos.
  auto inf = src.read_at(iinf->payload, std::min<std::uint64_t>(iinf->end - iinf->payload, 6));
  if (!inf || inf->size() < 6) return pexa_core::err(format("Box too small"));
  const std::uint64_t entries_at = iinf->payload + ((*inf)[0] == 0 ? 6 : 8);
  std::optional<std::uint64_t> exif_id;
  if (entries_at > iinf->end) return pexa_core::err(format("Box too small"));
  if (auto e = heif_boxes(src, entries_at, iinf->end, [&](const HeifBox& b) -> std::optional<ReaderError> {
        if (b.type != "infe" || exif_id) return std::nullopt;
        auto body = src.read_at(b.payload, std::min<std::uint64_t>(b.end - b.payload, 16));
        if (!body) return from_read(body.error(), "Broken HEIF file");
        const unsigned version = body->empty() ? 0 : static_cast<std::uint8_t>((*body)[0]);
        if (version < 2) return std::nullopt;
        std::size_t at = 4;
        std::uint64_t id = 0, protection = 0, type = 0;
        if (!take_be(*body, at, version == 2 ? 2 : 4, id) || !take_be(*body, at, 2, protection) ||
            !take_be(*body, at, 4, type)) {
          return format("Box too small");
        }
        if (type == 0x45786966) exif_id = id;  // "Exif"
        return std::nullopt;
      })) {
    return pexa_core::err(*e);
  }
  if (!exif_id) return pexa_core::err(not_found());

  // Its first extent, from the item locations.
  auto loc = src.read_at(iloc->payload, iloc->end - iloc->payload);
  if (!loc) return pexa_core::err(from_read(loc.error(), "Broken HEIF file"));
  const std::string_view l = *loc;
  std::size_t at = 0;
  std::uint64_t version = 0, sizes = 0, sizes2 = 0, count = 0;
  if (!take_be(l, at, 1, version)) return pexa_core::err(broken);
  at = 4;
  if (!take_be(l, at, 1, sizes) || !take_be(l, at, 1, sizes2)) return pexa_core::err(broken);
  const unsigned offset_size = static_cast<unsigned>(sizes >> 4), length_size = sizes & 15;
  const unsigned base_size = static_cast<unsigned>(sizes2 >> 4), index_size = version >= 1 ? (sizes2 & 15) : 0;
  // Every item takes at least 6 bytes, so the item count is bounded by the box; the extents of
  // an item other than the Exif one are stepped over whole, since fields 0 bytes wide would let
  // 65,535 of them take no bytes at all.
  const bool widths_known = known_width(index_size) && known_width(offset_size) && known_width(length_size);
  const std::uint64_t extent_bytes = index_size + offset_size + length_size;
  if (!take_be(l, at, version < 2 ? 2 : 4, count)) return pexa_core::err(broken);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t id = 0, method = 0, ref = 0, base = 0, extents = 0;
    if (!take_be(l, at, version < 2 ? 2 : 4, id)) return pexa_core::err(broken);
    if (version >= 1 && !take_be(l, at, 2, method)) return pexa_core::err(broken);
    if (!take_be(l, at, 2, ref) || !take_be(l, at, base_size, base) || !take_be(l, at, 2, extents)) {
      return pexa_core::err(broken);
    }
    if (extents == 0) continue;
    if (id != *exif_id) {
      if (!widths_known || extents * extent_bytes > l.size() - at) return pexa_core::err(broken);
      at += static_cast<std::size_t>(extents * extent_bytes);
      continue;
    }
    // The Exif item: its first extent.
    std::uint64_t index = 0, offset = 0, length = 0;
    if (!take_be(l, at, index_size, index) || !take_be(l, at, offset_size, offset) ||
        !take_be(l, at, length_size, length)) {
      return pexa_core::err(broken);
    }
    if ((method & 15) != 0) return pexa_core::err(not_found());
    if (base > UINT64_MAX - offset) return pexa_core::err(broken);
    if (length == 0) length = src.size() - std::min(src.size(), base + offset);
    if (!src.holds(base + offset, length)) return pexa_core::err(broken);
    auto data = src.read_at(base + offset, length);
    if (!data) return pexa_core::err(from_read(data.error(), "Broken HEIF file"));
    if (data->size() < 4) return pexa_core::err(format("ExifDataBlock too small"));
    const std::uint64_t header = be32(*data, 0);
    if (header > data->size() - 4) return pexa_core::err(format("Invalid Exif header offset"));
    return owned(data->substr(static_cast<std::size_t>(4 + header)));
  }
  return pexa_core::err(not_found());
}

// Recognises the container from its first bytes and finds its TIFF block.
Found find_exif(const Source& src) {
  auto first = src.read_some(0, 4096);
  if (!first) return pexa_core::err(ReaderError{ReaderError::Kind::Io, first.error().text});
  const std::string_view f = *first;
  using namespace std::string_view_literals;
  if (f.size() >= 4 && (f.substr(0, 4) == "II\x2A\0"sv || f.substr(0, 4) == "MM\0\x2A"sv)) {
    Block whole;
    whole.in_file = true;
    whole.length = src.size();
    return whole;
  }
  if (f.size() >= 2 && f.substr(0, 2) == "\xFF\xD8"sv) return jpeg_exif(src);
  if (f.size() >= 8 && f.substr(0, 8) == "\x89PNG\r\n\x1A\n"sv) return png_exif(src);
  if (is_heif(f)) return heif_exif(src);
  if (f.size() >= 12 && f.substr(0, 4) == "RIFF"sv && f.substr(8, 4) == "WEBP"sv) return webp_exif(src);
  return pexa_core::err(format("Unknown image format"));
}

std::optional<ReaderError> gather_block(const Source& src, const Block& block, CaptureFields& fields) {
  if (block.in_file) return gather_tiff(src, block.base, block.length, fields);
  return gather_tiff(Source::of(block.bytes), 0, block.length, fields);
}

MetaResult container_road(const Source& src) {
  auto block = find_exif(src);
  if (!block) return pexa_core::err(error_detail(block.error()));
  CaptureFields fields;
  if (auto e = gather_block(src, *block, fields)) return pexa_core::err(error_detail(*e));
  return parse_date_time(fields);
}

MetaResult cr3_road(const Source& src) {
  auto parts = preview::cr3_preview(src, preview::Cr3Read::Metadata);
  if (!parts) {
    const auto& f = parts.error();
    switch (f.kind) {
      case preview::PreviewFault::Kind::NoEmbeddedJpeg: return pexa_core::err(Unreadable::no_exif());
      case preview::PreviewFault::Kind::Container: return pexa_core::err(Unreadable::container(f.text));
      case preview::PreviewFault::Kind::Io: return pexa_core::err(Unreadable::io(f.text));
    }
  }
  if (!parts->cmt1 || !parts->cmt2) return pexa_core::err(Unreadable::no_exif());
  CaptureFields fields;
  for (const std::string* block : {&*parts->cmt1, &*parts->cmt2}) {
    if (auto e = gather_tiff(Source::of(*block), 0, block->size(), fields)) return pexa_core::err(error_detail(*e));
  }
  return parse_date_time(fields);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

unsigned number(std::string_view s, std::size_t at, std::size_t n) {
  unsigned v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<unsigned>(s[at + i] - '0');
  return v;
}

}  // namespace

std::optional<ReaderError> gather_tiff(const Source& src, std::uint64_t base, std::uint64_t length,
                                       CaptureFields& fields) {
  return TiffParser(src, base, length, fields).run();
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

MetaResult parse_date_time(const CaptureFields& fields) {
  if (!fields.date_time_original) return pexa_core::err(Unreadable::no_date_time_original());
  const std::string_view s = *fields.date_time_original;
  if (s.size() < 19) return pexa_core::err(Unreadable::undecodable_stamp());
  for (std::size_t i = 0; i < 19; ++i) {
    const bool sep = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
    const char want = i == 10 ? ' ' : ':';
    if (sep ? s[i] != want : !digit(s[i])) return pexa_core::err(Unreadable::undecodable_stamp());
  }
  const unsigned year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  const unsigned hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour >= 24 || minute >= 60 || second >= 60) {
    return pexa_core::err(Unreadable::undecodable_stamp());
  }
  PhotoMeta m;
  m.shot_at_ms = days_from_civil(year, month, day) * 86'400'000 + hour * 3'600'000LL + minute * 60'000LL + second * 1'000LL;

  if (fields.sub_sec && !fields.sub_sec->empty() && (*fields.sub_sec)[0] != ' ') {
    const std::string_view sub = *fields.sub_sec;
    std::uint64_t d = 0;
    unsigned n = 0;
    bool usable = true;
    for (char c : sub) {
      if (c == ' ') break;
      if (!digit(c)) {
        usable = false;
        break;
      }
      if (n < 9) d = d * 10 + static_cast<unsigned>(c - '0'), ++n;
    }
    if (usable && n > 0) {
      std::uint64_t nanos = d;
      for (unsigned i = n; i < 9; ++i) nanos *= 10;
      m.shot_at_ms += static_cast<std::int64_t>(nanos / 1'000'000);
      m.subsecond = true;
    }
  }
  m.model = fields.model.value_or("unknown camera");
  m.body = fields.serial && !fields.serial->empty() ? *fields.serial : m.model + " (no serial)";
  m.orientation = fields.orientation && *fields.orientation >= 1 && *fields.orientation <= 8
                      ? static_cast<std::uint8_t>(*fields.orientation)
                      : 1;
  m.width = fields.width;
  m.height = fields.height;
  return m;
}

Unreadable error_detail(const ReaderError& e) {
  switch (e.kind) {
    case ReaderError::Kind::Io: return Unreadable::io(e.message);
    case ReaderError::Kind::NotFound: return Unreadable::no_exif();
    case ReaderError::Kind::Format: break;
  }
  return Unreadable::container(e.message);
}

MetaResult read_meta(const std::filesystem::path& path, Container kind) {
  auto src = Source::open(path);
  if (!src) return pexa_core::err(Unreadable::io(src.error().text));
  return meta_of(*src, kind);
}

MetaResult meta_of(const Source& src, Container kind) {
  switch (kind) {
    case Container::Jpeg:
    case Container::Tiff: return container_road(src);
    case Container::Cr3: return cr3_road(src);
    case Container::Png: return png::png_meta_of(src);
  }
  return container_road(src);
}

}  // namespace pexa_photo::exif

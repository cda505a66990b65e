#pragma once
// Small photo files made in code for tests, fuzz seeds and benchmarks: TIFF blocks with chosen
// IFDs and fields, JPEGs with APP segments, PNG chunks, CR3 box trees, WebP and HEIF wrappers.
// Nothing here is a camera's file; the bytes are only as real as each test needs.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <functional>
#include <memory>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <turbojpeg.h>
#include <zlib.h>

namespace pexa_photo::synth {

// One IFD entry; `value` holds the raw value bytes in the block's byte order.
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::string value;
};

struct Ifd {
  std::vector<Entry> entries;
};

struct TiffSpec {
  bool little = true;
  Ifd ifd0;
  std::optional<Ifd> exif;  // pointed at from IFD0 by 0x8769
  std::optional<Ifd> gps;   // pointed at from IFD0 by 0x8825
  std::optional<Ifd> ifd1;  // chained after IFD0
  std::string thumbnail;    // IFD1's JPEG (0x201/0x202 added) when not empty
  std::uint32_t exif_next = 0;  // the Exif IFD's next offset (0 in a sound file)
};

inline std::string put16(std::uint16_t v, bool little) {
  std::string s(2, '\0');
  s[little ? 0 : 1] = static_cast<char>(v & 0xFF);
  s[little ? 1 : 0] = static_cast<char>(v >> 8);
  return s;
}
inline std::string put32(std::uint32_t v, bool little) {
  return little ? put16(v & 0xFFFF, true) + put16(v >> 16, true) : put16(v >> 16, false) + put16(v & 0xFFFF, false);
}
inline std::string be32(std::uint32_t v) { return put32(v, false); }

inline Entry ascii(std::uint16_t tag, std::string_view text) {
  std::string v(text);
  v.push_back('\0');
  return {tag, 2, static_cast<std::uint32_t>(v.size()), v};
}
// ASCII bytes exactly as given (no NUL added).
inline Entry ascii_raw(std::uint16_t tag, std::string_view bytes) {
  return {tag, 2, static_cast<std::uint32_t>(bytes.size()), std::string(bytes)};
}
inline Entry shorts(std::uint16_t tag, std::vector<std::uint16_t> vals, bool little = true) {
  Entry e{tag, 3, static_cast<std::uint32_t>(vals.size()), {}};
  for (auto v : vals) e.value += put16(v, little);
  return e;
}
inline Entry longs(std::uint16_t tag, std::vector<std::uint32_t> vals, bool little = true) {
  Entry e{tag, 4, static_cast<std::uint32_t>(vals.size()), {}};
  for (auto v : vals) e.value += put32(v, little);
  return e;
}
inline Entry srational(std::uint16_t tag, std::int32_t num, std::int32_t den, bool little = true) {
  return {tag, 10, 1, put32(static_cast<std::uint32_t>(num), little) + put32(static_cast<std::uint32_t>(den), little)};
}

// Lays the IFDs out one after another, each followed by its out-of-line values.
inline std::string tiff(TiffSpec shape) {
  const bool le = shape.little;
  std::string out = le ? std::string("II") + put16(42, true) : std::string("MM") + put16(42, false);
  out += put32(8, le);
  struct Placed {
    Ifd* ifd;
    std::uint32_t at = 0;
  };
  // Pointer entries get their offsets once the IFDs are placed.
  if (shape.exif) shape.ifd0.entries.push_back(longs(0x8769, {0}, le));
  if (shape.gps) shape.ifd0.entries.push_back(longs(0x8825, {0}, le));
  if (shape.ifd1 && !shape.thumbnail.empty()) {
    shape.ifd1->entries.push_back(longs(0x201, {0}, le));
    shape.ifd1->entries.push_back(longs(0x202, {static_cast<std::uint32_t>(shape.thumbnail.size())}, le));
  }
  std::vector<Ifd*> order{&shape.ifd0};
  if (shape.exif) order.push_back(&*shape.exif);
  if (shape.gps) order.push_back(&*shape.gps);
  if (shape.ifd1) order.push_back(&*shape.ifd1);
  auto ifd_size = [](const Ifd& i) {
    std::size_t n = 2 + i.entries.size() * 12 + 4;
    for (const auto& e : i.entries) {
      if (e.value.size() > 4) n += e.value.size() + (e.value.size() & 1);
    }
    return n;
  };
  std::vector<std::uint32_t> at;
  std::size_t pos = 8;
  for (Ifd* i : order) {
    at.push_back(static_cast<std::uint32_t>(pos));
    pos += ifd_size(*i);
  }
  const std::uint32_t thumb_at = static_cast<std::uint32_t>(pos);
  std::size_t k = 1;
  if (shape.exif) shape.ifd0.entries[shape.ifd0.entries.size() - (shape.gps ? 2 : 1)].value = put32(at[k++], le);
  if (shape.gps) shape.ifd0.entries.back().value = put32(at[k++], le);
  if (shape.ifd1 && !shape.thumbnail.empty()) shape.ifd1->entries[shape.ifd1->entries.size() - 2].value = put32(thumb_at, le);
  for (std::size_t n = 0; n < order.size(); ++n) {
    const Ifd& i = *order[n];
    std::string data;
    std::size_t data_at = at[n] + 2 + i.entries.size() * 12 + 4;
    out += put16(static_cast<std::uint16_t>(i.entries.size()), le);
    for (const auto& e : i.entries) {
      out += put16(e.tag, le) + put16(e.type, le) + put32(e.count, le);
      if (e.value.size() > 4) {
        out += put32(static_cast<std::uint32_t>(data_at + data.size()), le);
        data += e.value;
        if (e.value.size() & 1) data.push_back('\0');
      } else {
        out += e.value + std::string(4 - e.value.size(), '\0');
      }
    }
    const bool chained = n == 0 && shape.ifd1;
    const bool exif = n == 1 && shape.exif;
    out += put32(chained ? at.back() : exif ? shape.exif_next : 0, le);
    out += data;
  }
  return out + shape.thumbnail;
}

// A JPEG segment: FF, the marker, the length counting itself, the data.
inline std::string segment(std::uint8_t marker, std::string_view data) {
  std::string s = "\xFF";
  s.push_back(static_cast<char>(marker));
  s += put16(static_cast<std::uint16_t>(data.size() + 2), false);
  return s + std::string(data);
}
inline std::string app1_exif(std::string_view tiff_block) {
  return segment(0xE1, std::string("Exif\0\0", 6) + std::string(tiff_block));
}
inline std::string app1_xmp(std::string_view packet) {
  return segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(packet));
}
// A tiny baseline frame and scan, so that the file looks like a picture past its header.
inline std::string frame_and_scan(std::uint8_t sof = 0xC0) {
  std::string sofd = std::string("\x08\x00\x01\x00\x01\x01\x01\x11\x00", 9);
  return segment(sof, sofd) + segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + std::string("\x12\x34\x56", 3);
}
// FF D8, the segments, a frame and scan, FF D9.
inline std::string jpeg(std::string_view segments, std::uint8_t sof = 0xC0) {
  return std::string("\xFF\xD8") + std::string(segments) + frame_and_scan(sof) + "\xFF\xD9";
}

struct Camera {
  std::string date = "2024:05:01 10:00:00";
  std::optional<std::string> sub_sec{};
  std::optional<std::string> model = "X";
  std::optional<std::string> serial{};
  std::optional<std::uint16_t> orientation{};
  std::optional<std::uint32_t> width{};
  std::optional<std::uint32_t> height{};
  std::string thumbnail{};  // an IFD1 JPEG when not empty
  bool little = true;
};

inline TiffSpec camera_tiff(const Camera& c) {
  TiffSpec t;
  t.little = c.little;
  if (c.model) t.ifd0.entries.push_back(ascii(0x0110, *c.model));
  if (c.orientation) t.ifd0.entries.push_back(shorts(0x0112, {*c.orientation}, c.little));
  Ifd exif;
  exif.entries.push_back(ascii(0x9003, c.date));
  if (c.sub_sec) exif.entries.push_back(ascii(0x9291, *c.sub_sec));
  if (c.width) exif.entries.push_back(longs(0xA002, {*c.width}, c.little));
  if (c.height) exif.entries.push_back(longs(0xA003, {*c.height}, c.little));
  if (c.serial) exif.entries.push_back(ascii(0xA431, *c.serial));
  t.exif = exif;
  if (!c.thumbnail.empty()) {
    t.ifd1 = Ifd{};
    t.thumbnail = c.thumbnail;
  }
  return t;
}

inline std::string camera_jpeg(const Camera& c) { return jpeg(app1_exif(tiff(camera_tiff(c)))); }

// A JPEG whose IFD0 carries `text` as its Copyright, where a code can stand.
inline std::string copyright_jpeg(std::string_view text) {
  TiffSpec t;
  t.ifd0.entries = {ascii(0x8298, text)};
  return jpeg(app1_exif(tiff(t)));
}

// ---- PNG ----
inline std::string png_chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}
inline std::string png_ihdr(std::uint32_t w, std::uint32_t h) {
  return png_chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5));
}
inline std::string png_signature() { return std::string("\x89PNG\r\n\x1A\n", 8); }
// Signature, IHDR, the chunks given, IEND.
inline std::string png(std::string_view chunks, std::uint32_t w = 1, std::uint32_t h = 1) {
  return png_signature() + png_ihdr(w, h) + std::string(chunks) + png_chunk("IEND", "");
}

// ---- ISO-BMFF ----
inline std::string box(std::string_view type, std::string_view payload) {
  return be32(static_cast<std::uint32_t>(payload.size() + 8)) + std::string(type) + std::string(payload);
}
inline std::string uuid_box(std::string_view user_type16, std::string_view payload) {
  return box("uuid", std::string(user_type16) + std::string(payload));
}
inline const std::string kCanonMeta = std::string("\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48", 16);
inline const std::string kCanonPreview = std::string("\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16", 16);

// A THMB (length at 8) or PRVW (length at 12) payload: 16 bytes of header, then the JPEG.
inline std::string jpeg_box(std::string_view type, std::string_view jpeg_bytes) {
  std::string head(16, '\0');
  const std::string len = be32(static_cast<std::uint32_t>(jpeg_bytes.size()));
  head.replace(type == "THMB" ? 8 : 12, 4, len);
  return box(type, head + std::string(jpeg_bytes));
}

struct Cr3 {
  std::optional<std::string> cmt1, cmt2, thmb, prvw;
};
inline std::string cr3(const Cr3& c) {
  std::string meta;
  if (c.cmt1) meta += box("CMT1", *c.cmt1);
  if (c.cmt2) meta += box("CMT2", *c.cmt2);
  if (c.thmb) meta += jpeg_box("THMB", *c.thmb);
  std::string out = box("ftyp", std::string("crx \0\0\0\1crx isom", 16)) + box("moov", uuid_box(kCanonMeta, meta));
  if (c.prvw) out += uuid_box(kCanonPreview, std::string(8, '\0') + jpeg_box("PRVW", *c.prvw));
  return out + box("mdat", "");
}
// The same CR3 with its THMB box's length field saying `length` whatever the box holds (a file
// shrunk by a tool keeps the camera's length).
inline std::string cr3_thmb_length(const Cr3& c, std::uint32_t length) {
  std::string out = cr3(c);
  out.replace(out.find("THMB") + 4 + 8, 4, be32(length));
  return out;
}

// A WebP holding the TIFF block in its EXIF chunk.
inline std::string webp(std::string_view tiff_block) {
  std::string chunks = "VP8 " + put32(4, true) + std::string(4, '\0');
  chunks += "EXIF" + put32(static_cast<std::uint32_t>(tiff_block.size()), true) + std::string(tiff_block);
  if (tiff_block.size() & 1) chunks.push_back('\0');
  return "RIFF" + put32(static_cast<std::uint32_t>(chunks.size() + 4), true) + "WEBP" + chunks;
}

// A HEIF whose item 1 is the Exif item, its data (4-byte header offset 0, then the TIFF block)
// placed after the boxes; `iloc` makes the item location box's payload from the data's offset
// (its size must not depend on the offset).
inline std::string heif_located(std::string_view tiff_block, const std::function<std::string(std::uint32_t)>& iloc,
                                std::string_view brand = "heic") {
  const std::string ftyp = box("ftyp", std::string(brand) + std::string("\0\0\0\0", 4) + "mif1");
  const std::string infe = box("infe", std::string("\x02\0\0\0", 4) + put16(1, false) + put16(0, false) + "Exif" + std::string(1, '\0'));
  const std::string iinf = box("iinf", std::string(4, '\0') + put16(1, false) + infe);
  const std::string data = be32(0) + std::string(tiff_block);
  const std::string probe = box("meta", std::string(4, '\0') + iinf + box("iloc", iloc(0)));
  const std::uint32_t data_at = static_cast<std::uint32_t>(ftyp.size() + probe.size() + 8);
  return ftyp + box("meta", std::string(4, '\0') + iinf + box("iloc", iloc(data_at))) + box("mdat", data);
}
// The same with one item and one extent: version 0, offset and length 4 bytes, no base offset.
inline std::string heif(std::string_view tiff_block, std::string_view brand = "heic") {
  const std::uint32_t length = static_cast<std::uint32_t>(tiff_block.size() + 4);
  auto iloc = [&](std::uint32_t offset) {
    return std::string(4, '\0') + std::string("\x44\x00", 2) + put16(1, false) + put16(1, false) + put16(0, false) +
           put16(1, false) + be32(offset) + be32(length);
  };
  return heif_located(tiff_block, iloc, brand);
}

// An item location payload of `version` whose extent fields are all 0 bytes wide: `junk` items
// (ids from 2) of 65,535 extents each, which take no bytes, then, when `exif_at` is given, the
// Exif item 1 with its base offset there (4 bytes wide) and one extent running to the file's end.
// The item count stated is `count`, or the number of items written.
inline std::string iloc_zero_width(unsigned version, std::uint32_t junk, std::optional<std::uint32_t> exif_at,
                                   std::optional<std::uint32_t> count = {}) {
  auto number = [&](std::uint32_t v) { return version < 2 ? put16(static_cast<std::uint16_t>(v), false) : be32(v); };
  auto item = [&](std::uint32_t id, std::uint32_t base, std::uint16_t extents) {
    return number(id) + (version >= 1 ? put16(0, false) : "") + put16(0, false) + be32(base) + put16(extents, false);
  };
  std::string out = std::string(1, static_cast<char>(version)) + std::string(3, '\0') + std::string("\x00\x40", 2);
  out += number(count.value_or(junk + (exif_at ? 1 : 0)));
  for (std::uint32_t i = 0; i < junk; ++i) out += item(i + 2, 0, 0xFFFF);
  if (exif_at) out += item(1, *exif_at, 1);
  return out;
}

// ---- code places (the code writer's tests) ----
// An IPTC-NAA dataset 1C rec ds size data.
inline std::string iptc_dataset(std::uint8_t record, std::uint8_t dataset, std::string_view data) {
  std::string d = "\x1C";
  d.push_back(static_cast<char>(record));
  d.push_back(static_cast<char>(dataset));
  return d + put16(static_cast<std::uint16_t>(data.size()), false) + std::string(data);
}
// A Photoshop image resource: "8BIM", id, empty name, size, data, pad.
inline std::string irb(std::uint16_t id, std::string_view data) {
  std::string r = "8BIM" + put16(id, false) + std::string(2, '\0') + be32(static_cast<std::uint32_t>(data.size())) +
                  std::string(data);
  if (data.size() & 1) r.push_back('\0');
  return r;
}
// An APP13 holding the record in resource 0x0404, with an IPTC digest resource when asked.
inline std::string app13_iptc(std::string_view record, bool digest = false) {
  std::string p = std::string("Photoshop 3.0\0", 14) + irb(0x0404, record);
  if (digest) p += irb(0x0425, std::string(16, '\0'));
  return segment(0xED, p);
}
// An XMP packet whose dc:rights x-default value is `rights`, `padding` spaces before its trailer.
inline std::string xmp_rights_packet(std::string_view rights, std::size_t padding = 0, bool trailer = true) {
  std::string p = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                  "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                  "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                  "<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>";
  p += std::string(rights) + "</rdf:li></rdf:Alt></dc:rights></rdf:Description></rdf:RDF></x:xmpmeta>";
  p += std::string(padding, ' ');
  if (trailer) p += "<?xpacket end='w'?>";
  return p;
}
// A UserComment value: the 8-byte character code, then the text.
inline Entry user_comment(std::string_view code8, std::string_view text) {
  std::string v = std::string(code8) + std::string(text);
  return {0x9286, 7, static_cast<std::uint32_t>(v.size()), v};
}
inline Entry undefined(std::uint16_t tag, std::string_view bytes) {
  return {tag, 7, static_cast<std::uint32_t>(bytes.size()), std::string(bytes)};
}

// ---- pictures with real pixels ----

using Paint = std::function<std::array<std::uint8_t, 4>(std::uint32_t x, std::uint32_t y)>;

// A JPEG of w × h painted pixel by pixel (alpha ignored), at the quality and subsampling, with
// TurboJPEG's flags (TJFLAG_PROGRESSIVE for a progressive one).
inline std::string picture_jpeg(std::uint32_t w, std::uint32_t h, const Paint& paint, int quality = 90,
                                int subsamp = TJSAMP_420, int flags = 0) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto p = paint(x, y);
      std::copy(p.begin(), p.begin() + 3, rgb.begin() + (static_cast<std::size_t>(y) * w + x) * 3);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, &buf, &size, subsamp, quality, flags);
  std::string out(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

// A baseline JPEG's entropy-coded bits, with a zero stuffed after each 0xFF.
struct BitWriter {
  std::string out;
  std::uint64_t acc = 0;
  int nbits = 0;
  void bits(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((value >> i) & 1);
      if (++nbits == 8) {
        out += static_cast<char>(acc & 0xFF);
        if ((acc & 0xFF) == 0xFF) out += '\0';
        acc = 0;
        nbits = 0;
      }
    }
  }
  void pad() {
    while (nbits) bits(1, 1);
  }
};

struct HuffmanCode {
  std::uint32_t code = 0;
  int len = 0;
};

inline std::array<HuffmanCode, 256> huffman_codes(const std::array<std::uint8_t, 16>& counts, const std::vector<std::uint8_t>& vals) {
  std::array<HuffmanCode, 256> codes{};
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < counts[static_cast<std::size_t>(len - 1)]; ++i) codes[vals[k++]] = {code++, len};
    code <<= 1;
  }
  return codes;
}

// A baseline JPEG written bit by bit: blocks of random coefficients under code tables of our own
// (codes of 2 to 16 bits), restart markers after every `interval` MCUs, gray (one 1×1 component)
// or YCbCr with the luma sampled `h` × `v`.
inline std::string coefficient_jpeg(bool gray, int h, int v, int width, int height, int interval, std::uint32_t seed) {
  const std::array<std::uint8_t, 16> dc_counts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> dc_vals;
  for (int s = 0; s < 12; ++s) dc_vals.push_back(static_cast<std::uint8_t>(s));
  const std::array<std::uint8_t, 16> ac_counts{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
  std::vector<std::uint8_t> ac_vals{0x01, 0x02, 0x00, 0x03, 0xF0};
  for (int s = 1; s <= 10; ++s)
    for (int r = 0; r < 16; ++r)
      if (!((r == 0 && s <= 3)))
        ac_vals.push_back(static_cast<std::uint8_t>(r << 4 | s));
  const auto dc = huffman_codes(dc_counts, dc_vals);
  const auto ac = huffman_codes(ac_counts, ac_vals);

  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  BitWriter w;
  auto block = [&] {
    const int s = pick(12);
    w.bits(dc[static_cast<std::size_t>(s)].code, dc[static_cast<std::size_t>(s)].len);
    if (s) w.bits(rng() & ((1u << s) - 1), s);
    for (int k = 1; k < 64;) {
      if (pick(8) == 0) {
        w.bits(ac[0].code, ac[0].len);
        return;
      }
      if (k + 16 < 64 && pick(10) == 0) {
        w.bits(ac[0xF0].code, ac[0xF0].len);
        k += 16;
        continue;
      }
      const int run = pick(std::min(16, 64 - k)), size = 1 + pick(10);
      const auto& c = ac[static_cast<std::size_t>(run << 4 | size)];
      w.bits(c.code, c.len);
      w.bits(rng() & ((1u << size) - 1), size);
      k += run + 1;
    }
  };
  const int n = gray ? 1 : 3;
  const int hmax = gray ? 1 : h, vmax = gray ? 1 : v;
  const int mx = (width + 8 * hmax - 1) / (8 * hmax), my = (height + 8 * vmax - 1) / (8 * vmax);
  int done = 0, marker = 0;
  for (int y = 0; y < my; ++y) {
    for (int x = 0; x < mx; ++x) {
      if (interval && done && done % interval == 0) {
        w.pad();
        w.out += '\xFF';
        w.out += static_cast<char>(0xD0 + marker);
        marker = (marker + 1) & 7;
      }
      for (int c = 0; c < n; ++c) {
        const int blocks = gray || c ? 1 : h * v;
        for (int b = 0; b < blocks; ++b) block();
      }
      ++done;
    }
  }
  w.pad();

  std::string j = "\xFF\xD8";
  std::string dqt(1, '\0');
  for (int i = 0; i < 64; ++i) dqt += static_cast<char>(i == 0 ? 3 : 10);
  j += segment(0xDB, dqt);
  std::string sof{'\x08'};
  sof += put16(static_cast<std::uint16_t>(height), false) + put16(static_cast<std::uint16_t>(width), false);
  sof += static_cast<char>(n);
  for (int c = 0; c < n; ++c) {
    sof += static_cast<char>(c + 1);
    sof += static_cast<char>(gray || c ? 0x11 : (h << 4 | v));
    sof += '\0';
  }
  j += segment(0xC0, sof);
  std::string dht{'\x00'};
  dht += std::string(dc_counts.begin(), dc_counts.end()) + std::string(dc_vals.begin(), dc_vals.end());
  dht += '\x10';
  dht += std::string(ac_counts.begin(), ac_counts.end()) + std::string(ac_vals.begin(), ac_vals.end());
  j += segment(0xC4, dht);
  if (interval) j += segment(0xDD, put16(static_cast<std::uint16_t>(interval), false));
  std::string sos{static_cast<char>(n)};
  for (int c = 0; c < n; ++c) sos += std::string{static_cast<char>(c + 1), '\0'};
  sos += std::string("\x00\x3F\x00", 3);
  j += segment(0xDA, sos);
  return j + w.out + "\xFF\xD9";
}

inline std::array<std::uint8_t, 4> gradient(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(x + y), 255};
}

// A JPEG whose frame claims w × h, cut after its scan header: readable header, no pixel data.
inline std::string header_only_jpeg(std::uint16_t w, std::uint16_t h) {
  std::string j = picture_jpeg(16, 16, gradient);
  const std::size_t sof = j.find("\xFF\xC0");
  j.replace(sof + 5, 2, put16(h, false));
  j.replace(sof + 7, 2, put16(w, false));
  const std::size_t sos = j.find("\xFF\xDA");
  const std::size_t len = (static_cast<unsigned char>(j[sos + 2]) << 8) | static_cast<unsigned char>(j[sos + 3]);
  return j.substr(0, sos + 2 + len);
}

// A PNG of 8-bit samples (colour type 0 gray, 2 RGB, 4 gray+alpha, 6 RGBA) painted pixel by
// pixel, non-interlaced, every row filter 0. Extra chunks go before the image data.
inline std::string picture_png(std::uint32_t w, std::uint32_t h, std::uint8_t colour, const Paint& paint,
                               std::string_view chunks = {}) {
  const std::size_t samples = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back('\0');
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto p = paint(x, y);
      if (samples <= 2) raw.push_back(static_cast<char>(p[0]));
      else raw.append(reinterpret_cast<const char*>(p.data()), 3);
      if (samples == 2 || samples == 4) raw.push_back(static_cast<char>(p[3]));
    }
  }
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(len);
  std::string ihdr = be32(w) + be32(h);
  ihdr.push_back('\x08');
  ihdr.push_back(static_cast<char>(colour));
  ihdr += std::string(3, '\0');
  return png_signature() + png_chunk("IHDR", ihdr) + std::string(chunks) + png_chunk("IDAT", z) + png_chunk("IEND", "");
}

// Whether the QR code of `text` is dark at (x, y) of a square of `side` pixels, quiet zone
// included; a painter built on it can draw a phone's screen into any picture.
inline std::function<bool(std::uint32_t, std::uint32_t)> qr_modules(std::string_view text, std::uint32_t side) {
  const std::wstring wide(text.begin(), text.end());
  auto m = std::make_shared<ZXing::BitMatrix>(
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(wide, static_cast<int>(side),
                                                                                    static_cast<int>(side)));
  return [m](std::uint32_t x, std::uint32_t y) {
    return static_cast<int>(x) < m->width() && static_cast<int>(y) < m->height() &&
           m->get(static_cast<int>(x), static_cast<int>(y));
  };
}

// A QR code of `text` drawn black on white, `side` pixels square, at (left, top) of a w × h picture.
inline Paint qr_paint(std::string_view text, std::uint32_t side, std::uint32_t left, std::uint32_t top) {
  auto dark = qr_modules(text, side);
  return [=](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    const bool in = x >= left && y >= top && dark(x - left, y - top);
    const std::uint8_t v = in ? 0 : 255;
    return {v, v, v, 255};
  };
}

}  // namespace pexa_photo::synth

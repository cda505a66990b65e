#include "photo/eighth.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pexa_photo::thumbs {

namespace {

constexpr int kPeek = 12;  // bits of a code looked up at once
constexpr std::size_t kTable = std::size_t{1} << kPeek;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// One Huffman table: codes up to kPeek bits found by one look-up, longer ones by length.
struct Huffman {
  bool defined = false;
  // Per look-up of kPeek bits: the code's length (0: longer, or no code) and its symbol.
  std::array<std::uint8_t, kTable> length{};
  std::array<std::uint8_t, kTable> symbol{};
  // For stepping over an AC coefficient: its code and extra bits together (low 6 bits; 0: look
  // it up by length), and how far it moves along the block (above them; 0: the block's end).
  std::array<std::uint16_t, kTable> step{};
  std::array<std::int32_t, 17> max_code{};  // the last code of each length, -1 for none
  std::array<std::int32_t, 17> offset{};    // a code of that length minus this is its symbol's index
  std::array<std::uint8_t, 256> values{};
  int count = 0;

  bool build(const std::uint8_t* counts, const std::uint8_t* vals, int n) {
    std::copy(vals, vals + n, values.begin());
    count = n;
    length.fill(0);
    step.fill(0);
    std::int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
      const int c = counts[len - 1];
      offset[len] = k - code;
      // The codes of a length must fit its bits with one to spare: libjpeg-turbo refuses a table
      // whose codes run up to the all-ones code.
      if (code + c >= (std::int32_t{1} << len)) return false;
      for (int i = 0; i < c; ++i, ++k, ++code) {
        if (len > kPeek) continue;
        const std::uint8_t sym = values[k];
        const std::size_t first = static_cast<std::size_t>(code) << (kPeek - len);
        const std::size_t last = static_cast<std::size_t>(code + 1) << (kPeek - len);
        const unsigned run = sym >> 4, size = sym & 15;
        const unsigned move = size ? run + 1 : run == 15 ? 16 : 0;
        for (std::size_t e = first; e < last; ++e) {
          length[e] = static_cast<std::uint8_t>(len);
          symbol[e] = sym;
          step[e] = static_cast<std::uint16_t>((len + size) | (move << 6));
        }
      }
      max_code[len] = c ? code - 1 : -1;
      code <<= 1;
    }
    defined = true;
    return true;
  }
};

struct Component {
  int id = 0;
  int h = 1, v = 1;
  int quant = 0;
  int dc_table = 0, ac_table = 0;
  // The DC samples by block, `stride` blocks a row.
  std::vector<std::uint8_t> plane;
  std::size_t stride = 0;
};

// The entropy-coded bits, read most significant first, with the stuffed zero after each 0xFF
// dropped; a marker or the data's end feeds zero bits, which are counted so that a block read
// into them is known.
struct Bits {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::uint64_t acc = 0;
  int nbits = 0;
  int fed = 0;
  bool stopped = false;

  // Whether a zero bit fed past the data was taken as data.
  bool overran() const { return nbits < fed; }

  // At the end of a restart interval or of the scan: the bits left are one byte's padding, and
  // the data goes on with fill bytes and then the marker `m`, none of it left unread.
  bool at_marker(std::uint8_t m) {
    if (overran() || nbits - fed >= 8) return false;
    while (at + 1 < size && data[at] == 0xFF && data[at + 1] == 0xFF) ++at;
    return at + 1 < size && data[at] == 0xFF && data[at + 1] == m;
  }
  bool restart(int n) {
    if (!at_marker(static_cast<std::uint8_t>(0xD0 + n))) return false;
    acc = 0;
    nbits = 0;
    fed = 0;
    stopped = false;
    at += 2;
    return true;
  }
};

// Byte by byte, near a 0xFF or the data's end.
[[gnu::noinline]] Bits fill_bytes(Bits b) {
  while (b.nbits <= 56) {
    std::uint8_t byte = 0;
    if (!b.stopped && b.at < b.size) {
      byte = b.data[b.at];
      if (byte != 0xFF) {
        ++b.at;
      } else if (b.at + 1 < b.size && b.data[b.at + 1] == 0x00) {
        b.at += 2;
      } else {
        b.stopped = true;
        byte = 0;
      }
    } else {
      b.stopped = true;
    }
    if (b.stopped) b.fed += 8;
    b.acc |= static_cast<std::uint64_t>(byte) << (56 - b.nbits);
    b.nbits += 8;
  }
  return b;
}

// One block: its DC difference added to the component's last DC, its AC coefficients stepped
// over. The reader's state is held in locals here, where the compiler keeps it in registers.
[[gnu::noinline]] bool read_block(Bits& in, const Huffman& dc, const Huffman& ac, int& last_dc) {
  const std::uint8_t* const data = in.data;
  const std::size_t size = in.size;
  std::size_t at = in.at;
  std::uint64_t acc = in.acc;
  int nbits = in.nbits;
  auto refill = [&]() __attribute__((always_inline)) {
    if (nbits >= 32) return;
    if (at + 8 <= size && !in.stopped) [[likely]] {
      std::uint64_t w;
      std::memcpy(&w, data + at, 8);
      w = __builtin_bswap64(w);
      // No 0xFF among the eight bytes: as many whole bytes as fit go in at once. The bits
      // below them are the next byte's first, put there again by the next refill.
      if ((((~w) - 0x0101010101010101ull) & w & 0x8080808080808080ull) == 0) {
        acc |= w >> nbits;
        const int n = (63 - nbits) >> 3;
        at += static_cast<std::size_t>(n);
        nbits += n * 8;
        return;
      }
    }
    in.at = at;
    in.acc = acc;
    in.nbits = nbits;
    in = fill_bytes(in);
    at = in.at;
    acc = in.acc;
    nbits = in.nbits;
  };
  auto peek = [&](int n) { return static_cast<std::uint32_t>(acc >> (64 - n)); };
  auto drop = [&](int n) {
    acc <<= n;
    nbits -= n;
  };
  // A code of the table; -1 where the bits are no code of it.
  auto decode = [&](const Huffman& t) __attribute__((always_inline)) {
    refill();
    const std::uint32_t look = peek(kPeek);
    if (const int len = t.length[look]) {
      drop(len);
      return static_cast<int>(t.symbol[look]);
    }
    const std::int32_t code16 = static_cast<std::int32_t>(peek(16));
    for (int len = kPeek + 1; len <= 16; ++len) {
      const std::int32_t code = code16 >> (16 - len);
      if (code <= t.max_code[len]) {
        const std::int32_t index = code + t.offset[len];
        if (index < 0 || index >= t.count) return -1;
        drop(len);
        return static_cast<int>(t.values[static_cast<std::size_t>(index)]);
      }
    }
    return -1;
  };
  auto done = [&](bool ok) {
    in.at = at;
    in.acc = acc;
    in.nbits = nbits;
    return ok;
  };

  const int s = decode(dc);
  if (s < 0 || s > 15) return done(false);
  if (s) {
    refill();
    const int r = static_cast<int>(peek(s));
    drop(s);
    const int diff = r < (1 << (s - 1)) ? r - (1 << s) + 1 : r;
    last_dc = static_cast<int>(static_cast<unsigned>(last_dc) + static_cast<unsigned>(diff));
  }
  const std::uint16_t* const step = ac.step.data();
  int k = 1;
  while (k < 64) {
    refill();
    const std::uint16_t e = step[peek(kPeek)];
    if (const int total = e & 63) [[likely]] {
      drop(total);
      const int move = e >> 6;
      if (move == 0) return done(true);
      k += move;
      continue;
    }
    const int rs = decode(ac);
    if (rs < 0) return done(false);
    const int run = rs >> 4, size_bits = rs & 15;
    if (size_bits) {
      refill();
      drop(size_bits);
      k += run + 1;
    } else if (run == 15) {
      k += 16;
    } else {
      return done(true);
    }
  }
  return done(k == 64);
}

// libjpeg-turbo's one-coefficient inverse transform and its range limit, which wraps a value
// far outside the samples as its table does.
inline std::uint8_t dc_sample(int dc, int q) {
  const int x = static_cast<int>((static_cast<std::int64_t>(static_cast<std::int16_t>(dc)) * q + 4) >> 3);
  const int i = x & 1023;
  if (i < 128) return static_cast<std::uint8_t>(i + 128);
  if (i < 512) return 255;
  if (i < 896) return 0;
  return static_cast<std::uint8_t>(i - 896);
}

struct Frame {
  int width = 0, height = 0;
  std::vector<Component> components;
  std::array<Huffman, 4> dc, ac;
  std::array<int, 4> quant{};
  std::array<bool, 4> quant_defined{};
  int restart = 0;
};

bool read_sof(Frame& f, const std::uint8_t* s, std::size_t len) {
  if (len < 6 || s[0] != 8) return false;
  f.height = be16(s + 1);
  f.width = be16(s + 3);
  const int n = s[5];
  // libjpeg-turbo refuses a side over 65,500.
  if (f.width == 0 || f.height == 0 || f.width > 65500 || f.height > 65500 || (n != 1 && n != 3) ||
      len != 6 + 3 * static_cast<std::size_t>(n))
    return false;
  if (static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height) > MAX_PIXELS) return false;
  f.components.clear();
  for (int i = 0; i < n; ++i) {
    Component c;
    c.id = s[6 + 3 * i];
    c.h = s[7 + 3 * i] >> 4;
    c.v = s[7 + 3 * i] & 15;
    c.quant = s[8 + 3 * i];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return false;
    f.components.push_back(c);
  }
  // Components named R, G and B hold RGB, which libjpeg-turbo converts as such.
  if (n == 3 && f.components[0].id == 'R' && f.components[1].id == 'G' && f.components[2].id == 'B') return false;
  return true;
}

bool read_dht(Frame& f, const std::uint8_t* s, std::size_t len) {
  std::size_t p = 0;
  while (p < len) {
    if (len - p < 17) return false;
    const int cls = s[p] >> 4, slot = s[p] & 15;
    if (cls > 1 || slot > 3) return false;
    int n = 0;
    for (int i = 0; i < 16; ++i) n += s[p + 1 + static_cast<std::size_t>(i)];
    if (n > 256 || len - p - 17 < static_cast<std::size_t>(n)) return false;
    Huffman& t = cls == 0 ? f.dc[static_cast<std::size_t>(slot)] : f.ac[static_cast<std::size_t>(slot)];
    if (!t.build(s + p + 1, s + p + 17, n)) return false;
    p += 17 + static_cast<std::size_t>(n);
  }
  return true;
}

bool read_dqt(Frame& f, const std::uint8_t* s, std::size_t len) {
  std::size_t p = 0;
  while (p < len) {
    const int precision = s[p] >> 4, slot = s[p] & 15;
    if (precision > 1 || slot > 3) return false;
    const std::size_t size = precision ? 128 : 64;
    if (len - p - 1 < size) return false;
    f.quant[static_cast<std::size_t>(slot)] = precision ? be16(s + p + 1) : s[p + 1];
    f.quant_defined[static_cast<std::size_t>(slot)] = true;
    p += 1 + size;
  }
  return true;
}

std::optional<DecodedImage> scan(Frame& f, const std::uint8_t* s, std::size_t len, const std::uint8_t* data,
                                 std::size_t size, std::size_t entropy) {
  if (f.components.empty() || len < 1) return std::nullopt;
  const std::size_t n = s[0];
  if (n != f.components.size() || len != 4 + 2 * n) return std::nullopt;
  if (s[1 + 2 * n] != 0 || s[2 + 2 * n] != 63 || s[3 + 2 * n] != 0) return std::nullopt;
  std::vector<Component*> order;
  for (std::size_t i = 0; i < n; ++i) {
    const int id = s[1 + 2 * i];
    Component* c = nullptr;
    for (auto& fc : f.components)
      if (fc.id == id) c = &fc;
    if (!c || std::find(order.begin(), order.end(), c) != order.end()) return std::nullopt;
    c->dc_table = s[2 + 2 * i] >> 4;
    c->ac_table = s[2 + 2 * i] & 15;
    if (c->dc_table > 3 || c->ac_table > 3 || !f.dc[static_cast<std::size_t>(c->dc_table)].defined ||
        !f.ac[static_cast<std::size_t>(c->ac_table)].defined || !f.quant_defined[static_cast<std::size_t>(c->quant)])
      return std::nullopt;
    // libjpeg-turbo refuses a DC table with a symbol over 15 before it reads a block.
    const Huffman& dc = f.dc[static_cast<std::size_t>(c->dc_table)];
    if (std::any_of(dc.values.begin(), dc.values.begin() + dc.count, [](std::uint8_t v) { return v > 15; }))
      return std::nullopt;
    order.push_back(c);
  }
  int hmax = 1, vmax = 1;
  for (const auto& c : f.components) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  int blocks = 0;
  for (const auto& c : f.components) {
    if (hmax % c.h || vmax % c.v) return std::nullopt;
    // Where a component is subsampled by an even factor both ways (4:2:0's chroma),
    // libjpeg-turbo decodes it at twice this scale with a 2×2 inverse transform of its first
    // AC coefficients rather than replicating its DC.
    if (n > 1 && hmax % (2 * c.h) == 0 && vmax % (2 * c.v) == 0) return std::nullopt;
    blocks += c.h * c.v;
  }
  // libjpeg-turbo's limit of blocks in one MCU.
  if (n > 1 && blocks > 10) return std::nullopt;
  const auto w = static_cast<std::size_t>(f.width), h = static_cast<std::size_t>(f.height);
  const auto ow = (w + 7) / 8, oh = (h + 7) / 8;

  // A gray frame's one scan is of single blocks; an interleaved one's of MCUs holding each
  // component's h × v blocks.
  const bool single = n == 1;
  const std::size_t mcus_x = single ? ow : (w + 8 * hmax - 1) / (8 * hmax);
  const std::size_t mcus_y = single ? oh : (h + 8 * vmax - 1) / (8 * vmax);
  for (auto* c : order) {
    const std::size_t bw = single ? 1 : static_cast<std::size_t>(c->h), bh = single ? 1 : static_cast<std::size_t>(c->v);
    c->stride = mcus_x * bw;
    c->plane.assign(c->stride * mcus_y * bh, 0);
  }

  Bits bits{data, size, entropy};
  std::array<int, 4> last{};
  const std::size_t interval = static_cast<std::size_t>(f.restart);
  std::size_t done = 0;
  int next_marker = 0;
  for (std::size_t my = 0; my < mcus_y; ++my) {
    for (std::size_t mx = 0; mx < mcus_x; ++mx) {
      if (interval && done && done % interval == 0) {
        if (!bits.restart(next_marker)) return std::nullopt;
        next_marker = (next_marker + 1) & 7;
        last.fill(0);
      }
      for (std::size_t ci = 0; ci < order.size(); ++ci) {
        Component& c = *order[ci];
        const Huffman& dc = f.dc[static_cast<std::size_t>(c.dc_table)];
        const Huffman& ac = f.ac[static_cast<std::size_t>(c.ac_table)];
        const int q = f.quant[static_cast<std::size_t>(c.quant)];
        const int bw = single ? 1 : c.h, bh = single ? 1 : c.v;
        for (int by = 0; by < bh; ++by) {
          std::uint8_t* row = c.plane.data() + (my * static_cast<std::size_t>(bh) + static_cast<std::size_t>(by)) * c.stride +
                              mx * static_cast<std::size_t>(bw);
          for (int bx = 0; bx < bw; ++bx) {
            if (!read_block(bits, dc, ac, last[ci])) return std::nullopt;
            row[bx] = dc_sample(last[ci], q);
          }
        }
      }
      ++done;
    }
    if (bits.overran()) return std::nullopt;
  }
  if (!bits.at_marker(0xD9)) return std::nullopt;

  DecodedImage img;
  img.width = static_cast<std::uint32_t>(ow);
  img.height = static_cast<std::uint32_t>(oh);
  img.full_width = static_cast<std::uint32_t>(w);
  img.full_height = static_cast<std::uint32_t>(h);
  img.format = PixelFormat::Rgb;
  img.pixels.resize(ow * oh * 3);
  std::uint8_t* out = img.pixels.data();
  if (single) {
    const Component& g = f.components[0];
    for (std::size_t y = 0; y < oh; ++y)
      for (std::size_t x = 0; x < ow; ++x, out += 3) out[0] = out[1] = out[2] = g.plane[y * g.stride + x];
    return img;
  }

  // libjpeg-turbo's YCbCr to RGB in fixed point (16 fraction bits), the chroma replicated as its
  // upsampler does at this scale.
  constexpr std::int64_t kHalf = std::int64_t{1} << 15;
  auto fix = [](double x) { return static_cast<std::int64_t>(x * 65536.0 + 0.5); };
  std::array<int, 256> cr_r{}, cb_b{};
  std::array<std::int64_t, 256> cr_g{}, cb_g{};
  for (int i = 0; i < 256; ++i) {
    const std::int64_t x = i - 128;
    cr_r[static_cast<std::size_t>(i)] = static_cast<int>((fix(1.40200) * x + kHalf) >> 16);
    cb_b[static_cast<std::size_t>(i)] = static_cast<int>((fix(1.77200) * x + kHalf) >> 16);
    cr_g[static_cast<std::size_t>(i)] = -fix(0.71414) * x;
    cb_g[static_cast<std::size_t>(i)] = -fix(0.34414) * x + kHalf;
  }
  auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  const Component &cy = f.components[0], &cb = f.components[1], &cr = f.components[2];
  std::vector<std::size_t> xs_y(ow), xs_b(ow), xs_r(ow);
  for (std::size_t x = 0; x < ow; ++x) {
    xs_y[x] = x * static_cast<std::size_t>(cy.h) / static_cast<std::size_t>(hmax);
    xs_b[x] = x * static_cast<std::size_t>(cb.h) / static_cast<std::size_t>(hmax);
    xs_r[x] = x * static_cast<std::size_t>(cr.h) / static_cast<std::size_t>(hmax);
  }
  for (std::size_t y = 0; y < oh; ++y) {
    const std::uint8_t* ry = cy.plane.data() + y * static_cast<std::size_t>(cy.v) / static_cast<std::size_t>(vmax) * cy.stride;
    const std::uint8_t* rb = cb.plane.data() + y * static_cast<std::size_t>(cb.v) / static_cast<std::size_t>(vmax) * cb.stride;
    const std::uint8_t* rr = cr.plane.data() + y * static_cast<std::size_t>(cr.v) / static_cast<std::size_t>(vmax) * cr.stride;
    for (std::size_t x = 0; x < ow; ++x, out += 3) {
      const int yy = ry[xs_y[x]];
      const std::size_t b = rb[xs_b[x]], r = rr[xs_r[x]];
      out[0] = clamp(yy + cr_r[r]);
      out[1] = clamp(yy + static_cast<int>((cb_g[b] + cr_g[r]) >> 16));
      out[2] = clamp(yy + cb_b[b]);
    }
  }
  return img;
}

}  // namespace

std::optional<DecodedImage> eighth_from_dc(std::string_view jpeg) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  const std::size_t size = jpeg.size();
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  auto held = std::make_unique<Frame>();  // its tables are some 130 KB, too much for a worker's stack
  Frame& f = *held;
  bool frame = false;
  std::size_t p = 2;
  while (p + 4 <= size) {
    if (data[p] != 0xFF) return std::nullopt;
    while (p + 1 < size && data[p + 1] == 0xFF) ++p;
    if (p + 4 > size) return std::nullopt;
    const std::uint8_t m = data[p + 1];
    if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7) || m == 0x00) return std::nullopt;
    const std::size_t len = be16(data + p + 2);
    if (len < 2 || p + 2 + len > size) return std::nullopt;
    const std::uint8_t* seg = data + p + 4;
    const std::size_t seg_len = len - 2;
    switch (m) {
      case 0xC0:
      case 0xC1:
        if (frame || !read_sof(f, seg, seg_len)) return std::nullopt;
        frame = true;
        break;
      case 0xC4:
        if (!read_dht(f, seg, seg_len)) return std::nullopt;
        break;
      case 0xDB:
        if (!read_dqt(f, seg, seg_len)) return std::nullopt;
        break;
      case 0xDD:
        if (seg_len != 2) return std::nullopt;
        f.restart = be16(seg);
        break;
      case 0xDA:
        if (!frame) return std::nullopt;
        return scan(f, seg, seg_len, data, size, p + 2 + len);
      case 0xE0:
        // libjpeg-turbo warns of (and TurboJPEG then refuses) a JFIF version it does not know.
        if (seg_len >= 14 && std::memcmp(seg, "JFIF", 5) == 0 && seg[5] != 1 && seg[5] != 2) return std::nullopt;
        break;
      case 0xEE:
        // Adobe's segment says how the components are coded; libjpeg-turbo reads it.
        if (seg_len >= 5 && std::memcmp(seg, "Adobe", 5) == 0) return std::nullopt;
        break;
      default:
        // Application segments and comments are stepped over; any other frame (progressive,
        // lossless, arithmetic), an arithmetic table or a marker libjpeg-turbo does not know is
        // not read here.
        if (!(m >= 0xE1 && m <= 0xEF) && m != 0xFE) return std::nullopt;
        break;
    }
    p += 2 + len;
  }
  return std::nullopt;
}

}  // namespace pexa_photo::thumbs

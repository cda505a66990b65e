// Draws the three app icon designs and writes them as icon files (16, 32 and 256 pixels, each
// a PNG image) into the folder given: warm-reveal.ico, inside-out.ico and plum-anchor.ico; and
// the default design at 256 pixels as "photo.pexa.Pexa.png" in the folder above it, and in the
// icon theme's sizes under "hicolor/{n}x{n}/apps/" there, the icon the desktop entry names.
//
//   pexa-make-icons FOLDER
//
// Each design is a 1024-unit canvas holding a tile from (100, 100), 824 units square, with
// corners of radius 184, which clips a 100-unit artwork: an under-layer, and an over-layer cut
// by four corner brackets and a centre disc through which the under-layer shows.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Colour {
  double r, g, b;
};

Colour hex(std::uint32_t v) { return {double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255)}; }

struct Stop {
  double at;
  Colour colour;
};

// A linear gradient along (dx, dy) from the artwork's origin; one stop is a flat colour.
struct Paint {
  std::vector<Stop> stops;
  double dx = 100, dy = 100;
  bool box = false;  // measured over the layer's box (0..1) rather than the artwork's units

  Colour at(double x, double y) const {
    if (stops.size() == 1) return stops[0].colour;
    double px = box ? x / 100 : x, py = box ? y / 100 : y;
    double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    for (std::size_t i = 1; i < stops.size(); ++i) {
      if (t <= stops[i].at) {
        double f = (t - stops[i - 1].at) / std::max(1e-9, stops[i].at - stops[i - 1].at);
        const Colour &a = stops[i - 1].colour, &b = stops[i].colour;
        return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
      }
    }
    return stops.back().colour;
  }
};

struct Design {
  const char* name;
  Paint under, over;
};

struct Point {
  double x, y;
};

double segment_distance(Point p, Point a, Point b) {
  double vx = b.x - a.x, vy = b.y - a.y;
  double t = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / std::max(1e-12, vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// The four brackets as polylines: an arm, the quadratic corner flattened, the other arm.
std::vector<std::vector<Point>> brackets() {
  std::vector<std::vector<Point>> out;
  const double lo = 21, hi = 79, arm = 16.5, bend = 6.6;
  for (auto [cx, cy] : std::array<Point, 4>{{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}}) {
    double sx = cx == lo ? 1 : -1, sy = cy == lo ? 1 : -1;
    std::vector<Point> line{{cx + sx * arm, cy}, {cx + sx * bend, cy}};
    Point a{cx + sx * bend, cy}, c{cx, cy}, b{cx, cy + sy * bend};
    for (int i = 1; i <= 8; ++i) {
      double t = i / 8.0, u = 1 - t;
      line.push_back({u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y});
    }
    line.push_back({cx, cy + sy * arm});
    out.push_back(std::move(line));
  }
  return out;
}

bool shows_under(Point p, const std::vector<std::vector<Point>>& lines) {
  if (std::hypot(p.x - 50, p.y - 50) <= 12.8) return true;
  // Only the corners' squares hold bracket ink.
  auto outer = [](double c) { return c > 17.4 && c < 82.6 && (c < 41.1 || c > 58.9); };
  if (!outer(p.x) || !outer(p.y)) return false;
  for (const auto& line : lines)
    for (std::size_t i = 1; i < line.size(); ++i)
      if (segment_distance(p, line[i - 1], line[i]) <= 3.6) return true;
  return false;
}

bool in_tile(double u, double v) {
  const double lo = 100, hi = 924, r = 184;
  if (u < lo || u > hi || v < lo || v > hi) return false;
  double cx = std::clamp(u, lo + r, hi - r), cy = std::clamp(v, lo + r, hi - r);
  return std::hypot(u - cx, v - cy) <= r;
}

// RGBA pixels of one design at `side` pixels, 4 × 4 samples a pixel.
std::vector<std::uint8_t> draw(const Design& d, int side) {
  static const auto lines = brackets();
  std::vector<std::uint8_t> out(std::size_t(side) * side * 4);
  const int n = 4;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          double u = (x + (sx + 0.5) / n) * 1024.0 / side, v = (y + (sy + 0.5) / n) * 1024.0 / side;
          if (!in_tile(u, v)) continue;
          Point p{(u - 100) / 8.24, (v - 100) / 8.24};
          Colour c = shows_under(p, lines) ? d.under.at(p.x, p.y) : d.over.at(p.x, p.y);
          r += c.r, g += c.g, b += c.b, a += 1;
        }
      }
      std::uint8_t* px = &out[(std::size_t(y) * side + x) * 4];
      if (a > 0) px[0] = std::uint8_t(std::lround(r / a)), px[1] = std::uint8_t(std::lround(g / a)),
                 px[2] = std::uint8_t(std::lround(b / a));
      px[3] = std::uint8_t(std::lround(255.0 * a / (n * n)));
    }
  }
  return out;
}

std::string encode_png(const std::vector<std::uint8_t>& rgba, int side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xff);
}

std::string icon_file(const Design& d) {
  const int sides[] = {16, 32, 256};
  std::vector<std::string> images;
  for (int side : sides) images.push_back(encode_png(draw(d, side), side));
  std::string out;
  put(out, 0, 2), put(out, 1, 2), put(out, 3, 2);
  std::uint32_t offset = 6 + 16 * 3;
  for (std::size_t i = 0; i < 3; ++i) {
    int side = sides[i] == 256 ? 0 : sides[i];
    put(out, side, 1), put(out, side, 1), put(out, 0, 1), put(out, 0, 1);
    put(out, 1, 2), put(out, 32, 2), put(out, std::uint32_t(images[i].size()), 4), put(out, offset, 4);
    offset += std::uint32_t(images[i].size());
  }
  for (const auto& image : images) out += image;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pexa-make-icons FOLDER\n");
    return 2;
  }
  const Design designs[] = {
      {"warm-reveal", {{{0, hex(0xFFC531)}, {0.5, hex(0xFF5A3D)}, {1, hex(0xFF2D87)}}}, {{{0, hex(0x3A1F3D)}}}},
      {"inside-out", {{{0, hex(0xFF5A3D)}}}, {{{0, hex(0xFFC531)}, {0.5, hex(0xFF2D87)}, {1, hex(0x6A3DF0)}}}},
      {"plum-anchor",
       {{{0, hex(0x3A1F3D)}, {0.4, hex(0x8E2A7A)}, {0.75, hex(0xE0338F)}, {1, hex(0xFF5A3D)}}},
       {{{0, hex(0xFF6B50)}, {1, hex(0xF9512F)}}, 0.35, 1, true}},
  };
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const Design& d : designs) {
    std::string bytes = icon_file(d);
    std::ofstream file(folder / (std::string(d.name) + ".ico"), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file) {
      std::fprintf(stderr, "pexa-make-icons: cannot write %s.ico\n", d.name);
      return 1;
    }
  }
  std::string png = encode_png(draw(designs[0], 256), 256);
  std::ofstream entry_icon(folder.parent_path() / "photo.pexa.Pexa.png", std::ios::binary | std::ios::trunc);
  entry_icon.write(png.data(), std::streamsize(png.size()));
  if (!entry_icon) return 1;
  // The default design in the icon theme's sizes, laid out as the hicolor theme keeps them, for
  // the desktop entry installed for the user.
  for (int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::filesystem::path apps = folder.parent_path() / "hicolor" / size / "apps";
    std::filesystem::create_directories(apps);
    std::string image = encode_png(draw(designs[0], side), side);
    std::ofstream themed(apps / "photo.pexa.Pexa.png", std::ios::binary | std::ios::trunc);
    themed.write(image.data(), std::streamsize(image.size()));
    if (!themed) {
      std::fprintf(stderr, "pexa-make-icons: cannot write the %s icon\n", size.c_str());
      return 1;
    }
  }
  return 0;
}

#pragma once
// Camera-size JPEGs for the benchmarks (6000×4000, Exif with a 160×120 IFD1 thumbnail, XMP, an
// ICC profile), generated once, seeded, into build/bench-data/photos-6000x4000/ and reused by
// every benchmark. PEXA_BENCH_PHOTOS sets how many (2,000 by default; about 8 MB each).
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "photo/tests/synth.hpp"

namespace pexa_bench {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;

inline std::size_t photo_count() {
  const char* n = std::getenv("PEXA_BENCH_PHOTOS");
  return n ? static_cast<std::size_t>(std::strtoul(n, nullptr, 10)) : 2000;
}

inline fs::path data_dir() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return fs::path(build ? build : "build") / "bench-data" / "photos-6000x4000";
}

// A camera-like picture: smooth shading with grain, encoded at quality 92.
inline std::string encode(int width, int height, std::uint64_t seed) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  std::mt19937_64 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const unsigned grain = static_cast<unsigned>(rng() & 15);
      p[0] = static_cast<unsigned char>((x * 255 / width + grain) & 255);
      p[1] = static_cast<unsigned char>((y * 255 / height + grain) & 255);
      p[2] = static_cast<unsigned char>(((x + y) * 127 / (width + height) + 64 + grain) & 255);
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_422, 92, TJFLAG_FASTDCT);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// The encoded picture after its own SOI and APP0.
inline std::string picture_body(const std::string& jpeg) {
  std::size_t p = 2;
  while (static_cast<unsigned char>(jpeg[p + 1]) == 0xE0) p += 2 + ((static_cast<unsigned char>(jpeg[p + 2]) << 8) | static_cast<unsigned char>(jpeg[p + 3]));
  return jpeg.substr(p);
}

inline std::vector<fs::path> ensure_photos() {
  const std::size_t n = photo_count();
  const fs::path dir = data_dir();
  fs::create_directories(dir);
  std::vector<fs::path> files;
  std::string body, thumb;
  std::mt19937_64 rng(20240501);
  // A minimal ICC profile: its length, the "acsp" signature, no tags.
  std::string icc(3'144, '\0');
  icc.replace(0, 4, s::be32(static_cast<std::uint32_t>(icc.size())));
  icc.replace(36, 4, "acsp");
  for (std::size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05zu.jpg", i);
    const fs::path path = dir / name;
    files.push_back(path);
    const std::uint64_t r = rng();
    if (fs::exists(path) && fs::file_size(path) > 1'000'000) continue;
    if (body.empty()) {
      body = picture_body(encode(6000, 4000, 7));
      thumb = encode(160, 120, 8);
    }
    s::Camera cam;
    char date[32];
    std::snprintf(date, sizeof date, "2024:05:01 %02u:%02u:%02u", unsigned(9 + i / 3600 % 8), unsigned(i / 60 % 60), unsigned(i % 60));
    cam.date = date;
    cam.sub_sec = std::to_string(r % 100);
    cam.model = "Camera Model 5";
    cam.serial = "0123456789";
    cam.orientation = 1;
    cam.width = 6000;
    cam.height = 4000;
    cam.thumbnail = thumb;
    s::TiffSpec t = s::camera_tiff(cam);
    t.ifd0.entries.push_back(s::ascii(0x010F, "Maker"));
    t.ifd0.entries.push_back(s::ascii(0x8298, "(c) Studio"));
    t.ifd0.entries.push_back(s::ascii(0x0131, "Firmware 1.0"));
    t.exif->entries.push_back({0x9286, 7, 72, std::string("ASCII\0\0\0", 8) + std::string(64, ' ')});
    t.exif->entries.push_back(s::shorts(0x8827, {400}));
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"0\"/></rdf:RDF></x:xmpmeta>" +
        std::string(2'000, ' ');
    const std::string file = std::string("\xFF\xD8") + s::app1_exif(s::tiff(t)) + s::app1_xmp(xmp) +
                             s::segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + icc) + body;
    std::ofstream(path, std::ios::binary) << file;
  }
  return files;
}

inline const std::vector<fs::path>& photos() {
  static const std::vector<fs::path> files = ensure_photos();
  return files;
}

}  // namespace pexa_bench

// Writes the seed corpus of every fuzz target from the test synthesizer: one file per seed,
// the first byte the container kind where the target reads one.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "photo/tests/raw_tiff.hpp"
#include "photo/tests/synth.hpp"

namespace s = pexa_photo::synth;

namespace {

void put(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path root = argv[1];
  s::Camera cam;
  cam.sub_sec = "25";
  cam.serial = "S1";
  cam.width = 6000;
  cam.height = 4000;
  cam.orientation = 6;
  cam.thumbnail = s::sized_jpeg(200);
  const std::string block = s::tiff(s::camera_tiff(cam));
  s::Camera big_endian = cam;
  big_endian.little = false;
  const std::string xmp = "<x:xmpmeta xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"><r exif:DateTimeOriginal=\"2024-05-01T10:00:00.25+02:00\"/></x:xmpmeta>";
  const std::string itxt = s::png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);

  s::RawTiff raw(4);
  const std::string strip = s::sized_jpeg(400);
  const std::uint32_t strip_at = raw.add(strip);
  const std::string sub_jpeg = s::sized_jpeg(600);
  const std::uint32_t sub_at = raw.add(sub_jpeg);
  const std::uint32_t sub = raw.add_ifd({{0xFE, 4, 1, 1}, {0x201, 4, 1, sub_at}, {0x202, 4, 1, static_cast<std::uint32_t>(sub_jpeg.size())}});
  const std::uint32_t copy_at = raw.add("(c) Studio");
  const std::string raw_file = raw.finish({{0xFE, 4, 1, 0}, {0x111, 4, 1, strip_at}, {0x117, 4, 1, static_cast<std::uint32_t>(strip.size())},
                                           {0x14A, 4, 1, sub}, {0x8298, 2, 10, copy_at}});

  const std::vector<std::pair<std::string, std::string>> files = {
      {"jpeg", std::string(1, '\0') + s::jpeg(s::segment(0xE0, "JFIF") + s::app1_xmp(xmp) + s::app1_exif(block))},
      {"jpeg-be", std::string(1, '\0') + s::camera_jpeg(big_endian)},
      {"png", std::string(1, '\1') + s::png(s::png_chunk("eXIf", block) + itxt + s::png_chunk("IDAT", "data"), 64, 48)},
      {"tiff", std::string(1, '\2') + block},
      {"raw", std::string(1, '\2') + raw_file},
      {"webp", std::string(1, '\2') + s::webp(block)},
      {"heif", std::string(1, '\2') + s::heif(block)},
      // Item locations of extents 0 bytes wide: many extents that take no bytes.
      {"heif-empty-extents", std::string(1, '\0') + s::heif_located(block, [](std::uint32_t at) { return s::iloc_zero_width(1, 300, at); })},
      {"heif-empty-extents-count", std::string(1, '\2') + s::heif_located(block, [](std::uint32_t) {
         return s::iloc_zero_width(2, 300, {}, 0xFFFF'FFFF);
       })},
      {"png-as-tiff", std::string(1, '\2') + s::png(s::png_chunk("eXIf", block))},
      {"cr3", std::string(1, '\3') + s::cr3({block, block, s::sized_jpeg(100), s::sized_jpeg(300)})},
      {"cr3-thmb-past-box", std::string(1, '\3') + s::cr3_thmb_length({block, block, s::sized_jpeg(100), s::sized_jpeg(300)}, 1000)},
  };
  for (const char* target : {"meta", "header", "preview"}) {
    for (const auto& [name, bytes] : files) put(root / target, name, bytes);
  }
  put(root / "text", "itxt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);
  put(root / "text", "xmp", xmp);
  put(root / "text", "stamp", "2024-05-01T10:00:00.25+02:00");
  put(root / "text", "escapes", "a&lt;&#x42;&#65;&bogus;");
  const std::string small_jpeg = s::picture_jpeg(40, 24, s::gradient);
  const std::string small_png = s::picture_png(24, 40, 6, s::gradient);
  for (char op : {'\0', '\1', '\x62', '\x63', '\x13'}) {
    put(root / "thumbs", "jpeg-" + std::to_string(int(op)), std::string(1, op) + small_jpeg);
    put(root / "thumbs", "png-" + std::to_string(int(op)), std::string(1, op) + small_png);
  }
  // Pictures the eighth is read from, and ones left to libjpeg-turbo.
  put(root / "eighth", "jpeg-422", s::picture_jpeg(40, 24, s::gradient, 90, TJSAMP_422));
  put(root / "eighth", "jpeg-420", small_jpeg);
  put(root / "eighth", "jpeg-gray", s::picture_jpeg(17, 9, s::gradient, 90, TJSAMP_GRAY));
  put(root / "eighth", "random-restarts", s::coefficient_jpeg(false, 2, 1, 40, 24, 2, 1));
  put(root / "eighth", "random-gray-restarts", s::coefficient_jpeg(true, 1, 1, 30, 20, 3, 2));
  std::string sha = "[";
  for (int i = 0; i < 32; ++i) sha += (i ? ",1" : "1");
  sha += "]";
  put(root / "text", "versions",
      "{\"a.jpg\":{\"stamp\":{\"kind\":\"content\",\"sha256\":" + sha + "},\"sha256\":\"ab\"},"
      "\"b.jpg\":{\"stamp\":{\"kind\":\"unix\",\"device\":1,\"inode\":2,\"changed_s\":3,\"changed_ns\":4},\"sha256\":\"cd\"}}");
  // The code writer's target: 0 a JPEG, 1 a PNG, 2 ledger lines.
  s::TiffSpec coded = s::camera_tiff(cam);
  coded.ifd0.entries.push_back(s::ascii(0x8298, "CODE=ab12, cd34"));
  coded.exif->entries.push_back(s::user_comment(std::string("ASCII\0\0\0", 8), "CODE=ab12, Photo by X"));
  coded.exif->entries.push_back(s::undefined(0x927C, "maker CODE=zz"));
  const std::string places = s::app1_exif(s::tiff(coded)) + s::app1_xmp(s::xmp_rights_packet("CODE=ab12", 64)) +
                             s::app13_iptc(s::iptc_dataset(2, 116, "CODE=ab12"), true);
  put(root / "embed", "jpeg", std::string(1, '\0') + s::jpeg(places));
  put(root / "embed", "png", std::string(1, '\1') + s::png(s::png_chunk("eXIf", s::tiff(coded)) + itxt + s::png_chunk("IDAT", "data")));
  // Capture metadata a careless write would change. IFD0 holds the model, one more entry and the
  // Exif pointer; the second entry's value field is at body offset 30 (the model's at 18).
  {
    s::TiffSpec past = s::camera_tiff(cam);
    past.ifd0.entries.insert(past.ifd0.entries.begin() + 1, s::ascii(0xA431, std::string(20, 's')));
    std::string grows = s::tiff(past);
    grows.replace(30, 4, s::put32(static_cast<std::uint32_t>(grows.size() + 8), true));  // past the block's end
    s::TiffSpec sharing = s::camera_tiff(cam);
    sharing.ifd0.entries = {s::ascii(0x0110, "Cam CODE=zz99"), s::ascii(0x8298, "Cam CODE=zz99")};
    std::string shared = s::tiff(sharing);
    shared.replace(30, 4, shared.substr(18, 4));  // the Copyright's value is the model's
    std::string late = s::jpeg("");
    late.insert(late.size() - 2, s::app1_exif(s::tiff(s::camera_tiff(cam))));
    put(root / "embed", "jpeg-value-past-end", std::string(1, '\0') + s::jpeg(s::app1_exif(grows)));
    put(root / "embed", "jpeg-shared-copyright", std::string(1, '\0') + s::jpeg(s::app1_exif(shared)));
    put(root / "embed", "jpeg-exif-after-scan", std::string(1, '\0') + late);
    put(root / "embed", "png-value-past-end",
        std::string(1, '\1') + s::png(s::png_chunk("eXIf", grows) + s::png_chunk("IDAT", "data")));
  }
  // EXIF whose IFD0 holds only an Exif IFD pointer to the block's last byte: the smallest block a
  // lenient reading takes for sound while a whole reading refuses it.
  {
    s::TiffSpec t;
    t.ifd0.entries = {s::longs(0x8769, {25})};
    const std::string block = s::tiff(t);
    put(root / "embed", "jpeg-exif-ifd-past-block", std::string(1, '\0') + s::jpeg(s::app1_exif(block)));
    put(root / "embed", "png-exif-ifd-past-block",
        std::string(1, '\1') + s::png(s::png_chunk("eXIf", block) + s::png_chunk("IDAT", "data")));
  }
  // Text chunks that inflate past the file's one budget between them: a large XMP text last.
  {
    auto deflated = [](const std::string& plain) {
      uLongf n = compressBound(static_cast<uLong>(plain.size()));
      std::string z(n, '\0');
      compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(plain.data()),
               static_cast<uLong>(plain.size()));
      z.resize(n);
      return z;
    };
    const std::string small = s::png_chunk("zTXt", std::string("Comment\0\0", 9) + deflated(std::string(64 << 10, 'a')));
    const std::string large = s::png_chunk(
        "iTXt", std::string("XML:com.adobe.xmp\0\1\0en\0\0", 24) + deflated(std::string(16 << 20, 'a')));
    put(root / "embed", "png-inflation", std::string(1, '\1') + s::png(small + small + large + s::png_chunk("IDAT", "data")));
  }
  const std::string fp = "{\"sha256\":\"a\",\"size\":1,\"mtime_ms\":-2}";
  put(root / "embed", "ledger",
      std::string(1, '\2') + "{\"photo\":\"/a.jpg\",\"kind\":\"committed\",\"before\":" + fp + ",\"after\":" + fp +
          ",\"scan_sha256\":\"s\",\"backup_key\":\"k\",\"tag_origin\":{\"backup_key\":\"k\",\"codes_sha256\":\"\",\"unknown\":true},"
          "\"at_ms\":1,\"subjects\":[1,-2]}\n"
          "{\"photo\":\"/a.jpg\",\"size\":1,\"mtime_ms\":2,\"header_sha256\":\"h\",\"scan_sample_sha256\":\"s\",\"sha256\":\"d\"}\n{\"pho");
  return 0;
}

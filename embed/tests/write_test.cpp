#include "embed/write.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <atomic>
#include <thread>

#include "embed/carried.hpp"
#include "photo/exif.hpp"
#include "photo/tests/synth.hpp"
#include "platform/faults.hpp"
#include "platform/file.hpp"
#include "platform/tests/temp_dir.hpp"
#include "tests/support/forked.hpp"
#include "tests/support/text.hpp"

namespace {

namespace synth = pexa_photo::synth;
namespace embed = pexa_embed;
namespace ledger = pexa_embed::ledger;
namespace ifd0 = pexa_embed::ifd0;
using Kind = embed::WriteFault::Kind;

constexpr std::string_view kPrefix = "CODE=";

void put(const std::filesystem::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string slurp(const std::filesystem::path& p) { return *pexa_platform::read_file(p); }
std::string sha(std::string_view b) { return ifd0::sha256_parts({b}); }

// A camera-like JPEG: EXIF with a maker note, XMP with dc:rights, IPTC with 2:116, some scan data.
std::string photo_bytes(int n) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::ascii(0x010F, "Maker"), synth::ascii(0x8298, "Photo by X")};
  t.exif = synth::Ifd{{synth::undefined(0x927C, "maker note " + std::to_string(n))}};
  const std::string segs = synth::app1_exif(synth::tiff(t)) + synth::app1_xmp(synth::xmp_rights_packet("", 200)) +
                           synth::app13_iptc(synth::iptc_dataset(2, 116, "old"));
  std::string jpeg = synth::jpeg(segs);
  jpeg.insert(jpeg.size() - 2, std::string(3000 + n, static_cast<char>('a' + n % 26)));
  return jpeg;
}

std::string image_data(std::string_view b) { return std::string(b.substr(ifd0::jpeg_segments(b)->sos)); }

class WriteOne : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scan_dir());
    put(photo(), original_);
  }
  std::filesystem::path scan_dir() const { return dir_ / "scan"; }
  std::filesystem::path photo() const { return dir_ / "a.jpg"; }
  ledger::Replay replay(const ledger::Ledger& l) { return *ledger::replay(l); }
  std::vector<embed::LedgerRow> rows(const ledger::Ledger& l) { return *ledger::read_rows(l); }
  embed::Written<embed::WrittenFile> write(ledger::Ledger& l, std::string text, std::vector<std::int64_t> ids = {1}) {
    return embed::write_codes(l, replay(l), photo(), kPrefix, text, embed::sorted_subjects(std::move(ids)), 1000);
  }
  std::size_t leftovers() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      n += e.path().string().ends_with(".pexa-writing");
    return n;
  }

  pexa_platform::testing::TempDir dir_;
  std::string original_ = photo_bytes(1);
};

TEST_F(WriteOne, WriteRewriteAndPutBack) {
  ledger::Ledger l(scan_dir());
  auto w = write(l, "CODE=ab12", {5, 3, 5, -1});
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_TRUE(w->kept_header);
  const std::string written = slurp(photo());
  EXPECT_EQ(image_data(written), image_data(original_));
  auto r = rows(l);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(*r[0].subjects, (std::vector<std::int64_t>{-1, 3, 5}));
  EXPECT_EQ(r[0].before.sha256, sha(original_));
  EXPECT_EQ(r[0].after, w->after);
  EXPECT_FALSE(r[0].backup_key.has_value()) << "no catalog: kept under the image-data digest";
  EXPECT_EQ(*r[0].written_codes_sha256, ifd0::codes_digest({"ab12"}));
  EXPECT_EQ(*r[0].header_sha256, sha(written.substr(0, ifd0::jpeg_segments(written)->sos)));
  EXPECT_TRUE(std::filesystem::exists(ledger::backup_path(scan_dir(), r[0].scan_sha256.text())));
  EXPECT_EQ(pexa_embed::carried::read_jpeg(written.substr(0, ifd0::jpeg_segments(written)->sos), kPrefix).codes,
            (pexa_embed::carried::CodeSet{"ab12"}));
  EXPECT_EQ(leftovers(), 0u);

  // The same codes for the same subjects again: nothing is touched.
  const auto mtime = std::filesystem::last_write_time(photo());
  auto again = write(l, "CODE=ab12", {-1, 3, 5});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->kept_header);
  EXPECT_EQ(slurp(photo()), written);
  EXPECT_EQ(std::filesystem::last_write_time(photo()), mtime);
  EXPECT_EQ(rows(l).size(), 1u);

  // A rewrite starts from the kept header, and its `before` is the first original.
  ASSERT_TRUE(write(l, "CODE=cd34").ok());
  r = rows(l);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].before, r[0].before);
  EXPECT_EQ(slurp(photo()).find("ab12"), std::string::npos);

  auto back = embed::put_back(l, replay(l), photo(), 2000);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(slurp(photo()), original_);
  r = rows(l);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].kind, embed::RowKind::Restored);
  EXPECT_FALSE(r[2].subjects.has_value());
  EXPECT_FALSE(r[2].review_ms.has_value());
  EXPECT_EQ(r[2].written_codes_sha256, r[1].written_codes_sha256);
  auto twice = embed::put_back(l, replay(l), photo(), 3000);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().kind, Kind::NothingToRestore);
  EXPECT_EQ(rows(l).size(), 3u);
}

TEST_F(WriteOne, RefusalsLeaveEverythingAsItWas) {
  // A different blob already under the key.
  {
    ledger::Ledger l(scan_dir());
    const std::string key = sha(image_data(original_));
    std::filesystem::create_directories(scan_dir() / "headers");
    put(ledger::backup_path(scan_dir(), key), "other");
    auto w = write(l, "CODE=ab12");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().kind, Kind::BackupExists);
    EXPECT_EQ(slurp(photo()), original_);
    EXPECT_TRUE(rows(l).empty());
    std::filesystem::remove_all(scan_dir() / "headers");
  }
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(write(l, "CODE=ab12").ok());
  const std::string written = slurp(photo());

  // Changed behind the ledger's back: refused before anything is opened.
  std::string edited = written;
  edited[edited.size() - 10] ^= 1;
  put(photo(), edited);
  auto foreign = write(l, "CODE=cd34");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().kind, Kind::ChangedSince);
  EXPECT_EQ(embed::put_back(l, replay(l), photo(), 1).error().kind, Kind::ChangedSince);
  EXPECT_EQ(rows(l).size(), 1u);
  put(photo(), written);

  // Changed between the read and the rename: the row stays, the temporary goes.
  static std::filesystem::path target;
  target = photo();
  auto w = embed::write_codes(l, replay(l), photo(), kPrefix, "CODE=cd34", {1}, 5,
                              [](const std::filesystem::path&) { put(target, "someone else's"); });
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, Kind::ChangedSince);
  EXPECT_EQ(rows(l).size(), 2u);
  EXPECT_EQ(slurp(photo()), "someone else's");
  EXPECT_EQ(leftovers(), 0u);
  put(photo(), written);

  // A kept header that rebuilds another file; then none at all.
  const auto key = rows(l)[0].scan_sha256.text();
  put(ledger::backup_path(scan_dir(), key), "\xFF\xD8");
  EXPECT_EQ(embed::put_back(l, replay(l), photo(), 1).error().kind, Kind::BackupMismatch);
  EXPECT_EQ(write(l, "CODE=cd34").error().kind, Kind::BackupMismatch);
  std::filesystem::remove(ledger::backup_path(scan_dir(), key));
  EXPECT_EQ(embed::put_back(l, replay(l), photo(), 1).error().kind, Kind::BackupMissing);
  EXPECT_EQ(write(l, "CODE=cd34").error().kind, Kind::BackupMissing);
  EXPECT_EQ(slurp(photo()), written);

  std::filesystem::remove(photo());
  EXPECT_EQ(write(l, "CODE=cd34").error().kind, Kind::Gone);
}

TEST_F(WriteOne, CatalogKeysAndPresence) {
  put(scan_dir() / "sources.json", "{}");
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(write(l, "CODE=ab12").ok());
  const auto r = rows(l);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_TRUE(r[0].backup_key.has_value());
  EXPECT_EQ(r[0].backup_key->text().size(), 129u);
  EXPECT_EQ(*r[0].backup_key, sha(image_data(original_)) + "-" + sha(original_));
  EXPECT_TRUE(std::filesystem::exists(ledger::backup_path(scan_dir(), r[0].backup_key->text())));

  // The written file carries the text's codes; the original carries none.
  EXPECT_EQ(embed::carried_digest(original_, kPrefix), "");
  EXPECT_EQ(embed::carried_digest(slurp(photo()), kPrefix), ifd0::codes_digest({"ab12"}));
  EXPECT_EQ(r[0].written_codes_sha256, ifd0::codes_digest({"ab12"}));
  // An empty text resets: the new file carries nothing.
  ASSERT_TRUE(embed::write_codes(l, *ledger::replay(l), photo(), kPrefix, "", {}, 9).ok());
  EXPECT_EQ(*rows(l).back().written_codes_sha256, "");
  EXPECT_TRUE(rows(l).back().subjects->empty());
}

TEST_F(WriteOne, PngWriteAndPutBack) {
  const std::string png = synth::png(synth::png_chunk("tEXt", std::string("Title\0x", 7)) + synth::png_chunk("IDAT", "pixels") +
                                     synth::png_chunk("IDAT", "more"));
  const auto p = dir_ / "b.png";
  put(p, png);
  ledger::Ledger l(scan_dir());
  auto w = embed::write_codes(l, *ledger::replay(l), p, kPrefix, "CODE=ab12", {1}, 1);
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(pexa_embed::carried::carried_by(slurp(p), kPrefix).codes, (pexa_embed::carried::CodeSet{"ab12"}));
  EXPECT_FALSE(rows(l)[0].header_sha256.has_value());
  ASSERT_TRUE(embed::put_back(l, *ledger::replay(l), p, 2).ok());
  EXPECT_EQ(slurp(p), png);
}

// A photo no row knows has no original digest to check against: only a kept header under its key
// that differs from its own header is put back, and then without a check.
TEST_F(WriteOne, APhotoNoRowKnowsIsPutBackOnlyFromAnotherKeptHeader) {
  const auto split = embed::is_png(original_);
  ASSERT_TRUE(split.ok());
  const std::string own = embed::backup_bytes(*split);
  const std::string other_photo = photo_bytes(2);
  const std::string other = other_photo.substr(0, ifd0::jpeg_segments(other_photo)->sos);
  ASSERT_NE(own, other);
  const std::string key = sha(image_data(original_));
  const struct {
    const char* name;
    std::optional<std::string> kept;
    bool put_back;
  } cases[] = {
      {"no kept header", std::nullopt, false},
      {"its own header kept", own, false},
      {"another header kept", other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scan_dir());
    std::filesystem::create_directories(scan_dir() / "headers");
    put(photo(), original_);
    if (c.kept) put(ledger::backup_path(scan_dir(), key), *c.kept);
    ledger::Ledger l(scan_dir());
    auto back = embed::put_back(l, replay(l), photo(), 4000);
    EXPECT_EQ(leftovers(), 0u);
    if (!c.put_back) {
      ASSERT_FALSE(back.ok());
      EXPECT_EQ(back.error().kind, Kind::NothingToRestore);
      EXPECT_EQ(slurp(photo()), original_);
      EXPECT_TRUE(rows(l).empty());
      continue;
    }
    ASSERT_TRUE(back.ok()) << back.error().text();
    const std::string rebuilt = other + image_data(original_);
    EXPECT_EQ(slurp(photo()), rebuilt);
    EXPECT_EQ(back->sha256, sha(rebuilt));
    const auto r = rows(l);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, embed::RowKind::Restored);
    EXPECT_EQ(r[0].before.sha256, sha(original_));
    EXPECT_EQ(r[0].after, *back);
    EXPECT_EQ(r[0].header_sha256, sha(other));
    EXPECT_FALSE(r[0].written_codes_sha256.has_value());
    EXPECT_FALSE(r[0].subjects.has_value());
    // Now the row knows the photo as it left it: nothing more to put back.
    auto twice = embed::put_back(l, replay(l), photo(), 5000);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().kind, Kind::NothingToRestore);
    EXPECT_EQ(rows(l).size(), 1u);
  }
}

// Shapes cameras and editors leave that write, read back and put back byte for byte: binary data
// under the UserComment's undefined character code; an IPTC record whose length counts its pad.
TEST_F(WriteOne, CameraAndEditorShapesWriteAndPutBack) {
  synth::TiffSpec caplio;
  caplio.ifd0.entries = {synth::ascii(0x0110, "Caplio")};
  caplio.exif =
      synth::Ifd{{synth::ascii(0x9003, "2024:05:06 07:08:09"), synth::user_comment(std::string(8, '\0'), "abcd")}};
  const std::string padded_iptc = synth::iptc_dataset(2, 116, "(c) Studio") + synth::iptc_dataset(2, 5, "Title") + '\0';
  const std::string shapes[] = {
      synth::jpeg(synth::app1_exif(synth::tiff(caplio))),
      synth::jpeg(synth::app1_exif(synth::tiff(caplio)) + synth::app13_iptc(padded_iptc, true)),
  };
  for (const auto& original : shapes) {
    std::filesystem::remove_all(scan_dir());
    std::filesystem::create_directories(scan_dir());
    put(photo(), original);
    ledger::Ledger l(scan_dir());
    auto w = write(l, "CODE=ab12");
    ASSERT_TRUE(w.ok()) << w.error().text();
    const std::string written = slurp(photo());
    EXPECT_EQ(pexa_embed::carried::read_jpeg(written.substr(0, ifd0::jpeg_segments(written)->sos), kPrefix).codes,
              (pexa_embed::carried::CodeSet{"ab12"}));
    EXPECT_EQ(*rows(l)[0].written_codes_sha256, ifd0::codes_digest({"ab12"}));
    auto back = embed::put_back(l, replay(l), photo(), 2000);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(slurp(photo()), original);
  }
}

// A write goes through wherever the read-back finds nothing but the written codes: a UserComment in
// a character code nothing here reads (JIS text, a camera's binary data under the undefined code)
// carries nothing unless it spells the prefix, so the row has a digest of what the file carries.
TEST_F(WriteOne, WritesWhereTheReadBackIsClean) {
  const auto exif_with = [](std::string_view code8, std::string_view comment) {
    synth::TiffSpec t;
    t.ifd0.entries = {synth::ascii(0x0110, "Caplio")};
    t.exif = synth::Ifd{{synth::ascii(0x9003, "2024:05:06 07:08:09"), synth::user_comment(code8, comment)}};
    return synth::tiff(t);
  };
  const std::string jis("JIS\0\0\0\0\0", 8), undefined(8, '\0');
  const auto png = [&](std::string_view code8, std::string_view comment, std::string_view pixels) {
    return synth::png(synth::png_chunk("eXIf", exif_with(code8, comment)) + synth::png_chunk("IDAT", pixels));
  };
  struct Case {
    std::string name, original;
    std::optional<std::string> digest;
  } cases[] = {
      {"jis.jpg", synth::jpeg(synth::app1_exif(exif_with(jis, "\x1B$B"))), ifd0::codes_digest({"ab12"})},
      {"jis.png", png(jis, "\x1B$B", "one"), ifd0::codes_digest({"ab12"})},
      {"caplio.png", png(undefined, "abcd", "two"), ifd0::codes_digest({"ab12"})},
  };
  ledger::Ledger l(scan_dir());
  for (const auto& c : cases) {
    const auto p = dir_ / c.name;
    put(p, c.original);
    auto w = embed::write_codes(l, replay(l), p, kPrefix, "CODE=ab12", {1}, 1000);
    ASSERT_TRUE(w.ok()) << c.name << ": " << w.error().text();
    EXPECT_EQ(rows(l).back().written_codes_sha256, c.digest) << c.name;
    const std::string written = slurp(p);
    const auto check = c.name.ends_with(".png")
                           ? pexa_embed::carried::png_carried(written, kPrefix, "CODE=ab12")
                           : pexa_embed::carried::read_back(written.substr(0, ifd0::jpeg_segments(written)->sos),
                                                            kPrefix, "CODE=ab12");
    EXPECT_EQ(check, pexa_embed::carried::Check::Clean) << c.name;
    auto back = embed::put_back(l, replay(l), p, 2000);
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().text();
    EXPECT_EQ(slurp(p), c.original) << c.name;
  }
}

// EXIF whose sub-IFD lies past its block: the writer's read-back takes the Copyright it wrote, but
// no other reader of the written file (its carried digest, the scan, the upload's cut, the next
// write's guard) reads the block, and each would see the prefix in it. Such a photo is refused as
// metadata that cannot be read to check, before anything is written. So is a photo whose EXIF
// holds a field whose value runs past its block: the readers read the written header, but the
// upload's cut could not take the written code out of it again.
TEST_F(WriteOne, APhotoTheReadersCouldNotReadAfterTheWriteIsNotWritten) {
  synth::TiffSpec t;
  t.ifd0.entries = {synth::longs(0x8769, {25})};  // the Exif IFD at the block's last byte
  const std::string block = synth::tiff(t);
  ASSERT_EQ(block.size(), 26u);
  const struct {
    std::string name, original;
  } cases[] = {
      {"past.jpg", synth::jpeg(synth::app1_exif(block))},
      {"past.png", synth::png(synth::png_chunk("eXIf", block) + synth::png_chunk("IDAT", "data"))},
      {"field-past-block.jpg", slurp(PEXA_SOURCE_DIR "/embed/tests/field-value-past-its-block.jpg")},
  };
  ASSERT_EQ(cases[0].original.size(), 66u);
  ASSERT_EQ(cases[2].original.size(), 476u);
  ledger::Ledger l(scan_dir());
  for (const auto& c : cases) {
    const auto p = dir_ / c.name;
    put(p, c.original);
    auto w = embed::write_codes(l, replay(l), p, kPrefix, "CODE=ab12", {1}, 1000);
    ASSERT_FALSE(w.ok()) << c.name;
    EXPECT_EQ(w.error(), embed::WriteFault::of_embed(pexa_embed::EmbedFault::Unchecked)) << c.name;
    EXPECT_EQ(w.error().text(), "the file's metadata cannot be read to check it") << c.name;
    EXPECT_EQ(slurp(p), c.original) << c.name;
    EXPECT_FALSE(embed::embed_bytes(c.name.ends_with(".png"), c.original, kPrefix, "CODE=ab12").ok()) << c.name;
  }
  EXPECT_TRUE(rows(l).empty());
  EXPECT_EQ(leftovers(), 0u);
}

// An EXIF segment after the scan has begun is picture data for the capture reader as for the
// writer: a write never changes when or with which camera a photo reads as taken.
TEST_F(WriteOne, ExifAfterTheScanStaysOutOfTheCapture) {
  std::string late = synth::jpeg("");
  late.insert(late.size() - 2, synth::app1_exif(synth::tiff(synth::camera_tiff(synth::Camera{}))));
  put(photo(), late);
  auto taken = [&]() -> std::optional<std::pair<std::string, std::int64_t>> {
    auto meta = pexa_photo::exif::read_meta(photo(), pexa_core::photo::Container::Jpeg);
    if (!meta) return std::nullopt;
    return std::pair{meta->model, meta->shot_at_ms};
  };
  const auto before = taken();
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(write(l, "CODE=ab12").ok());
  EXPECT_EQ(taken(), before);
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// Whether a program of that name is on the search path.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
    std::error_code ec;
    const auto st = std::filesystem::status(candidate, ec);
    using std::filesystem::perms;
    if (!ec && std::filesystem::is_regular_file(st) &&
        (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
      return true;
  }
  return false;
}

TEST_F(WriteOne, PeerToolsReadTheCode) {
  const bool exiv2 = on_path("exiv2");
  const bool exiftool = on_path("exiftool");
  if (!exiv2 && !exiftool) GTEST_SKIP() << "neither exiv2 nor exiftool is on the search path (scripts/install-deps)";
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(write(l, "CODE=ab12").ok());
  EXPECT_EQ(image_data(slurp(photo())), image_data(original_));
  if (exiv2) {
    const std::string out = run("exiv2 -pa '" + photo().string() + "' 2>/dev/null");
    for (std::string key : {"Exif.Image.Copyright", "Xmp.dc.rights", "Iptc.Application2.Copyright"}) {
      const auto at = out.find(key);
      ASSERT_NE(at, std::string::npos) << key << "\n" << out;
      EXPECT_NE(out.substr(at, out.find('\n', at) - at).find("CODE=ab12"), std::string::npos) << out;
    }
  }
  if (exiftool) {
    const std::string out = run("exiftool -s -EXIF:Copyright -XMP:Rights -IPTC:CopyrightNotice '" + photo().string() + "'");
    // One line per tag: the tag, padding, ": " and the value.
    for (std::string tag : {"Copyright ", "Rights ", "CopyrightNotice "}) {
      const auto at = out.find(tag);
      ASSERT_NE(at, std::string::npos) << tag << "\n" << out;
      const std::string line = out.substr(at, out.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with(": CODE=ab12")) << line;
    }
  }
}


// Temporaries named by the process and a counter; the sample digest of short image data; the
// same codes for other people written again; files the writer cannot split; the faults' texts.
TEST_F(WriteOne, TemporariesSamplesAndPlainRefusals) {
  // Temporary names.
  {
    put(dir_ / "zz.jpg", "z");
    auto a = embed::replace_file(photo(), "x");
    auto b = embed::replace_file(dir_ / "zz.jpg", "y");
    ASSERT_TRUE(a.ok() && b.ok());
    const std::string pid = std::to_string(::getpid());
    const std::string an = a->temporary().filename().string();
    const std::string bn = b->temporary().filename().string();
    EXPECT_TRUE(an.starts_with(".a.jpg." + pid + "-")) << an;
    EXPECT_TRUE(an.ends_with(".pexa-writing")) << an;
    const auto na = std::stoull(an.substr(an.find('-') + 1));
    const auto nb = std::stoull(bn.substr(bn.find('-') + 1));
    EXPECT_EQ(nb, na + 1);
    EXPECT_EQ(a->temporary().parent_path(), photo().parent_path());
  }
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_EQ(slurp(photo()), original_);
  // Sample digest of short image data: taken twice.
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(write(l, "CODE=ab12", {1}).ok());
  const std::string now = slurp(photo());
  const std::string data = image_data(now);
  ASSERT_LT(data.size(), 65536u);
  std::string n8(8, '\0');
  for (int i = 0; i < 8; ++i) n8[7 - i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  EXPECT_EQ(*rows(l)[0].scan_sample_sha256, sha(n8 + data + data));
  // The same codes for other people: written again, with the new subjects.
  auto again = write(l, "CODE=ab12", {2});
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(rows(l).size(), 2u);
  EXPECT_EQ(*rows(l)[1].subjects, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(rows(l)[1].before, rows(l)[0].before);
  // Not a photo; a PNG without image data.
  put(photo(), "GIF89a.......");
  auto gif = write(l, "CODE=ab12");
  ASSERT_FALSE(gif.ok());
  EXPECT_EQ(gif.error().kind, Kind::Embed);
  EXPECT_EQ(gif.error().embed, embed::EmbedFault::NotJpeg);
  put(photo(), synth::png(synth::png_chunk("tEXt", std::string("k\0v", 3))));
  auto png = write(l, "CODE=ab12");
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error().kind, Kind::Embed);
  EXPECT_EQ(png.error().embed, embed::EmbedFault::MalformedPng);
  // Texts.
  EXPECT_EQ(embed::WriteFault::of(Kind::ChangedSince).text(), "the file changed since it was last written");
  EXPECT_EQ(embed::WriteFault::of(Kind::NothingToRestore).text(), "nothing was written into this file");
  EXPECT_EQ(embed::WriteFault::of(Kind::BackupMissing).text(), "the backup of this file's header is missing");
  EXPECT_EQ(embed::WriteFault::of(Kind::BackupMismatch).text(), "the backup does not restore this file");
  EXPECT_EQ(embed::WriteFault::of(Kind::BackupExists).text(), "a backup of this file is already there and differs");
  EXPECT_EQ(embed::WriteFault::of(Kind::TailMoved).text(), "the write moved the picture data");
  EXPECT_EQ(embed::WriteFault::of(Kind::Gone).text(), "the file is not where it was");
}



// A copy of a written photo under another path records, at its first write, where its tag came from.
TEST_F(WriteOne, ACopyOfAWrittenPhotoRecordsWhereItsTagCameFrom) {
  put(scan_dir() / "sources.json", "{}");
  ledger::Ledger l(scan_dir());
  ASSERT_TRUE(write(l, "CODE=ab12").ok());
  const auto first = rows(l)[0];
  const auto copy = dir_ / "c.jpg";
  put(copy, slurp(photo()));
  auto w = embed::write_codes(l, replay(l), copy, kPrefix, "CODE=cd34", {2}, 2000);
  ASSERT_TRUE(w.ok()) << w.error().text();
  const auto r = rows(l);
  ASSERT_EQ(r.size(), 2u);
  ASSERT_TRUE(r[1].tag_origin.has_value());
  EXPECT_EQ(r[1].tag_origin->backup_key, first.key());
  EXPECT_EQ(r[1].tag_origin->codes_sha256, *first.written_codes_sha256);
  EXPECT_FALSE(r[1].tag_origin->unknown);
  EXPECT_EQ(*r[1].backup_key, first.scan_sha256.text() + "-" + first.after.sha256.text());
  // A rewrite of the copy keeps the origin its row carries.
  ASSERT_TRUE(embed::write_codes(l, replay(l), copy, kPrefix, "CODE=ef56", {3}, 3000).ok());
  EXPECT_EQ(rows(l)[2].tag_origin, r[1].tag_origin);
}

TEST(WriteMany, SixThreadsThroughOneLedger) {
  pexa_platform::testing::TempDir dir;
  const auto scan_dir = dir / "scan";
  std::filesystem::create_directories(scan_dir);
  put(scan_dir / "sources.json", "{}");
  constexpr int kPhotos = 36;
  for (int i = 0; i < kPhotos; ++i) put(dir / pexa_test::cat("p", i, ".jpg"), photo_bytes(i));
  ledger::Ledger l(scan_dir);
  const auto replay = *ledger::replay(l);
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < kPhotos;) {
        const auto p = dir / pexa_test::cat("p", i, ".jpg");
        failed += !embed::write_codes(l, replay, p, kPrefix, pexa_test::cat("CODE=c", i), {i}, i).ok();
      }
    });
  for (auto& t : pool) t.join();
  EXPECT_EQ(failed, 0);
  const auto rows = *ledger::read_rows(l);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kPhotos));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scan_dir / "headers"), {}), kPhotos);
  EXPECT_EQ(l.versions().snapshot().size(), static_cast<std::size_t>(kPhotos));
}

// Killed outright at random points, on one thread and on six sharing their appends and folder
// flushes (a kill may land while one thread's append carries other threads' rows), photo by photo
// and in batches (a kill may land between a batch's flushes and its renames): every photo is its
// original or whole with its own code, and a last write and the put-back give every original back.
void kill_writes_then_put_back(int threads, std::size_t batch) {
  pexa_platform::testing::TempDir dir;
  const auto scan_dir = dir / "scan";
  std::filesystem::create_directories(scan_dir);
  constexpr int kPhotos = 200;
  std::vector<std::string> originals;
  for (int i = 0; i < kPhotos; ++i) {
    originals.push_back(photo_bytes(i));
    put(dir / pexa_test::cat("p", i, ".jpg"), originals.back());
  }
  auto path = [&](int i) { return dir / pexa_test::cat("p", i, ".jpg"); };
  auto code = [](int i) { return pexa_test::cat("CODE=p", i); };
  auto write_all = [&] {
    ledger::Ledger l(scan_dir);
    auto r = ledger::replay(l);
    if (!r) return;
    std::atomic<int> next{0};
    auto worker = [&] {
      for (int i; (i = next.fetch_add(static_cast<int>(batch))) < kPhotos;) {
        std::vector<embed::CodeWrite> jobs;
        for (int k = i; k < std::min(kPhotos, i + static_cast<int>(batch)); ++k) jobs.push_back({path(k), code(k), {k}});
        (void)embed::write_codes_batch(l, *r, jobs, kPrefix, i);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
  };
  std::mt19937 random(30);
  std::uniform_int_distribution<int> delay(1, 120);
  int struck = 0;
  for (int round = 0; round < 50; ++round) {
    struck += pexa_test::kill_child_after(write_all, std::chrono::milliseconds(delay(random)));
    for (int i = 0; i < kPhotos; ++i) {
      const std::string now = slurp(path(i));
      if (now == originals[i]) continue;
      auto segs = ifd0::jpeg_segments(now);
      ASSERT_TRUE(segs.ok()) << i;
      EXPECT_EQ(now.substr(segs->sos), image_data(originals[i])) << i;
      EXPECT_EQ(pexa_embed::carried::read_jpeg(now.substr(0, segs->sos), kPrefix).codes,
                (pexa_embed::carried::CodeSet{pexa_test::cat("p", i)}))
          << i;
    }
  }
  EXPECT_GT(struck, 0);
  write_all();
  ledger::Ledger l(scan_dir);
  const auto replay = *ledger::replay(l);  // each put-back reads only its own photo's rows
  for (int i = 0; i < kPhotos; ++i) {
    auto back = embed::put_back(l, replay, path(i), 1);
    ASSERT_TRUE(back.ok()) << i << ": " << back.error().text();
    EXPECT_EQ(sha(slurp(path(i))), sha(originals[i])) << i;
  }
}

// A photo of a batch whose header cannot be kept (another header stands under its key) is
// refused alone, with nothing of it left behind; the rest of the batch is written and recorded.
TEST(WriteMany, ARefusedHeaderInABatchLeavesItsPhotoAndNoTemporary) {
  pexa_platform::testing::TempDir dir;
  const auto scan_dir = dir / "scan";
  std::filesystem::create_directories(scan_dir / "headers");
  std::vector<std::string> originals;
  std::vector<embed::CodeWrite> jobs;
  for (int i = 0; i < 3; ++i) {
    originals.push_back(photo_bytes(i));
    put(dir / pexa_test::cat("p", i, ".jpg"), originals.back());
    jobs.push_back({dir / pexa_test::cat("p", i, ".jpg"), pexa_test::cat("CODE=p", i), {i}});
  }
  put(ledger::backup_path(scan_dir, sha(image_data(originals[1]))), "other");
  ledger::Ledger l(scan_dir);
  const auto done = embed::write_codes_batch(l, *ledger::replay(l), jobs, kPrefix, 1);
  ASSERT_EQ(done.size(), 3u);
  ASSERT_FALSE(done[1].ok());
  EXPECT_EQ(done[1].error().kind, Kind::BackupExists);
  EXPECT_EQ(slurp(jobs[1].path), originals[1]);
  for (const int i : {0, 2}) {
    ASSERT_TRUE(done[i].ok()) << i << ": " << done[i].error().text();
    const std::string now = slurp(jobs[i].path);
    EXPECT_NE(now, originals[i]) << i;
    EXPECT_EQ(sha(now), done[i]->after.sha256) << i;
  }
  EXPECT_EQ(ledger::read_rows(l)->size(), 2u);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().string().ends_with(".pexa-writing")) << e.path();
}

// The disk's steps of one batch, in order: each temporary and kept header flushed once, the
// headers' folder once, the rows in one flush, and only then the renames, the photos' folder
// flushed once after the last. The first write of a scan also flushes the scan's folder for the
// headers' folder and the ledger it makes. A rewrite keeps no header and flushes no headers' folder.
TEST(WriteMany, ABatchFlushesEachFileOnceAndEachFolderOnceBeforeItAnswers) {
  namespace faults = pexa_platform::faults;
  pexa_platform::testing::TempDir dir;
  const auto scan_dir = dir / "scan";
  std::filesystem::create_directories(scan_dir);
  std::vector<embed::CodeWrite> first, again;
  for (int i = 0; i < 3; ++i) {
    const auto p = dir / pexa_test::cat("p", i, ".jpg");
    put(p, photo_bytes(i));
    first.push_back({p, pexa_test::cat("CODE=p", i), {i}});
    again.push_back({p, pexa_test::cat("CODE=q", i), {i}});
  }
  // Each step named, a run of the same step counted ("photo renamed x3").
  auto steps = [&](const std::vector<faults::Recorded>& calls) {
    std::vector<std::pair<std::string, int>> runs;
    for (const auto& c : calls) {
      const auto folder = c.path.parent_path();
      const bool temporary = c.path.string().ends_with(".pexa-writing");
      std::string step;
      if (c.call == faults::Call::Flush && c.path.empty()) step = "rows flushed";
      else if (c.call == faults::Call::Flush && temporary && folder == dir.path()) step = "temporary flushed";
      else if (c.call == faults::Call::Flush && temporary && folder == scan_dir / "headers") step = "header flushed";
      else if (c.call == faults::Call::Rename && folder == dir.path()) step = "photo renamed";
      else if (c.call == faults::Call::Rename && folder == scan_dir / "headers") step = "header placed";
      else if (c.call == faults::Call::FolderFlush && c.path == dir.path()) step = "photos folder flushed";
      else if (c.call == faults::Call::FolderFlush && c.path == scan_dir) step = "scan folder flushed";
      else if (c.call == faults::Call::FolderFlush && c.path == scan_dir / "headers") step = "headers folder flushed";
      else continue;
      if (!runs.empty() && runs.back().first == step) ++runs.back().second;
      else runs.emplace_back(step, 1);
    }
    std::vector<std::string> named;
    for (const auto& [step, n] : runs) named.push_back(n == 1 ? step : pexa_test::cat(step, " x", n));
    return named;
  };
  struct Case {
    const char* what;
    const std::vector<embed::CodeWrite>& jobs;
    std::vector<std::string> expected;
  };
  for (const Case& c : {
           Case{"first write",
                first,
                {"scan folder flushed", "temporary flushed x3", "header flushed", "header placed", "header flushed",
                 "header placed", "header flushed", "header placed", "headers folder flushed", "rows flushed",
                 "scan folder flushed", "photo renamed x3", "photos folder flushed"}},
           Case{"rewrite", again, {"temporary flushed x3", "rows flushed", "photo renamed x3", "photos folder flushed"}},
       }) {
    SCOPED_TRACE(c.what);
    ledger::Ledger l(scan_dir);
    const auto replay = *ledger::replay(l);
    faults::arm({});
    const auto done = embed::write_codes_batch(l, replay, c.jobs, kPrefix, 1);
    const auto calls = faults::disarm();
    for (const auto& w : done) ASSERT_TRUE(w.ok()) << w.error().text();
    EXPECT_EQ(steps(calls), c.expected);
  }
}

TEST(WriteCrash, KilledWritesLeaveOriginalsOrWholeFiles) {
  for (const auto& [threads, batch] : {std::pair{1, std::size_t{1}}, {6, std::size_t{1}}, {1, embed::kBatchPhotos},
                                       {6, embed::kBatchPhotos}}) {
    SCOPED_TRACE(pexa_test::cat(threads, " threads, batches of ", batch));
    kill_writes_then_put_back(threads, batch);
  }
}

// The batch's rows are on the disk before any of its photos is renamed: killed at the last look
// at its third photo, the first two are written, the rest are their originals, and every row is
// there; the rewrite takes every photo from its original, and the put-back gives each one back
// byte for byte.
std::atomic<int> g_looks{0};
void kill_at_third_look(const std::filesystem::path&) {
  if (++g_looks == 3) ::raise(SIGKILL);
}

TEST(WriteCrash, KilledBetweenTheRowsAndTheRenames) {
  pexa_platform::testing::TempDir dir;
  const auto scan_dir = dir / "scan";
  std::filesystem::create_directories(scan_dir);
  constexpr int kPhotos = 6;
  std::vector<std::string> originals;
  std::vector<embed::CodeWrite> jobs;
  for (int i = 0; i < kPhotos; ++i) {
    originals.push_back(photo_bytes(i));
    put(dir / pexa_test::cat("p", i, ".jpg"), originals.back());
    jobs.push_back({dir / pexa_test::cat("p", i, ".jpg"), pexa_test::cat("CODE=p", i), {i}});
  }
  const int status = pexa_test::run_in_child([&] {
    ledger::Ledger l(scan_dir);
    (void)embed::write_codes_batch(l, *ledger::replay(l), jobs, kPrefix, 1, kill_at_third_look);
    return 0;
  });
  EXPECT_EQ(status, -1);  // killed
  {
    ledger::Ledger l(scan_dir);
    EXPECT_EQ(ledger::read_rows(l)->size(), static_cast<std::size_t>(kPhotos));
  }
  for (int i = 0; i < kPhotos; ++i) {
    const std::string now = slurp(jobs[i].path);
    if (i < 2) {
      EXPECT_NE(now, originals[i]) << i;
      EXPECT_EQ(now.substr(ifd0::jpeg_segments(now)->sos), image_data(originals[i])) << i;
    } else {
      EXPECT_EQ(now, originals[i]) << i;
    }
  }
  ledger::Ledger l(scan_dir);
  for (const auto& w : embed::write_codes_batch(l, *ledger::replay(l), jobs, kPrefix, 2))
    ASSERT_TRUE(w.ok()) << w.error().text();
  const auto replay = *ledger::replay(l);
  for (int i = 0; i < kPhotos; ++i) {
    auto back = embed::put_back(l, replay, jobs[i].path, 3);
    ASSERT_TRUE(back.ok()) << i << ": " << back.error().text();
    EXPECT_EQ(slurp(jobs[i].path), originals[i]) << i;
  }
}

}  // namespace

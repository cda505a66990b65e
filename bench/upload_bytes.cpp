// The bytes of a photo upload: the code cut (`bytes_to_send`, the file read whole and its codes
// taken out) and the streamed body (`FileStream`, hashed as it passes) over a 25 MB JPEG and a
// 60 MB PNG, each against `sha256sum` of the same file in the same run, printed as ratios (2 or
// less is the mark). And the filing plan of one album of 1,000 frames against a listing of 2,000
// photos (under 100 ms is the mark).
//
// The files are generated once, seeded, into build/bench-data/upload/; every variant starts from
// them in the page cache.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "embed/ifd0.hpp"
#include "photo/tests/synth.hpp"
#include "platform/file.hpp"
#include "upload/albums/filing_plan.hpp"
#include "upload/requests/multipart.hpp"
#include "upload/requests/png_cut.hpp"

namespace {

namespace fs = std::filesystem;
namespace s = pexa_photo::synth;
namespace mp = pexa_upload::multipart;

fs::path data_dir() {
  const char* build = std::getenv("PEXA_BUILD_DIR");
  return fs::path(build ? build : "build") / "bench-data" / "upload";
}

// Random bytes without 0xFF, so no JPEG marker stands inside the scan.
std::string noise(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng() & 0xFEFEFEFEFEFEFEFEull;
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

std::string coded_tiff() {
  s::TiffSpec t;
  t.ifd0.entries = {s::ascii(0x010F, "Maker"), s::ascii(0x8298, "Studio CODE=AB12")};
  return s::tiff(t);
}

std::string jpeg_25mb() {
  const std::string head = s::app1_exif(coded_tiff()) + s::app1_xmp(s::xmp_rights_packet("Studio CODE=AB12", 2048)) +
                           s::app13_iptc(s::iptc_dataset(2, 116, "Studio CODE=AB12"), true);
  std::string jpeg = s::jpeg(head);
  jpeg.insert(jpeg.size() - 2, noise(25'000'000, 1));
  return jpeg;
}

std::string png_60mb() {
  const std::string exif = std::string("Exif\0\0", 6) + coded_tiff();
  const std::string itxt = std::string("XML:com.adobe.xmp\0\0\0", 20) + std::string("\0\0", 2) +
                           s::xmp_rights_packet("Studio CODE=AB12");
  std::string chunks = s::png_chunk("eXIf", exif) + s::png_chunk("iTXt", itxt);
  constexpr std::size_t kIdat = 1'000'000;
  for (std::uint64_t i = 0; i < 60; ++i) chunks += s::png_chunk("IDAT", noise(kIdat, 100 + i));
  return s::png(chunks, 4000, 3000);
}

struct Photo {
  fs::path path;
  mp::FileSource source;
};

const Photo& photo(const std::string& name) {
  static std::map<std::string, Photo> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  fs::create_directories(data_dir());
  const fs::path path = data_dir() / name;
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << (name == "photo.jpg" ? jpeg_25mb() : png_60mb());
  const std::string bytes = *pexa_platform::read_file(path);
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  Photo p{path, mp::FileSource{path, bytes.size(), crc, pexa_embed::ifd0::sha256_parts({bytes})}};
  return made.emplace(name, std::move(p)).first->second;
}

std::map<std::string, double> g_seconds;

template <class F>
void timed(benchmark::State& state, const std::string& name, F work) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) state.SkipWithError("the work failed");
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(t);
    g_seconds[name] = g_seconds.contains(name) ? std::min(g_seconds[name], t) : t;
  }
}

const char* file_of(benchmark::State& state) { return state.range(0) == 0 ? "photo.jpg" : "photo.png"; }

void BM_Sha256sum(benchmark::State& state) {
  const Photo& p = photo(file_of(state));
  const std::string cmd = "sha256sum '" + p.path.string() + "' > /dev/null";
  timed(state, std::string("sha256sum/") + file_of(state), [&] { return std::system(cmd.c_str()) == 0; });
}

void BM_BytesToSend(benchmark::State& state) {
  const Photo& p = photo(file_of(state));
  timed(state, std::string("bytes_to_send/") + file_of(state), [&] {
    auto bytes = pexa_platform::read_file(p.path);
    if (!bytes) return false;
    auto sent = pexa_upload::png_cut::bytes_to_send(std::move(*bytes), "CODE=");
    benchmark::DoNotOptimize(sent);
    return sent.ok() && sent->find("CODE=") == std::string::npos;
  });
}

void BM_FileStream(benchmark::State& state) {
  const Photo& p = photo(file_of(state));
  const mp::UploadForm form{{{"gallery_id", "100"}}, "file", "photo", "image/jpeg"};
  timed(state, std::string("file_stream/") + file_of(state), [&] {
    auto record = mp::part_header(form, p.source, "pexa-0123456789abcdef0123456789abcdef");
    if (!record) return false;
    mp::FileStream stream(std::move(*record));
    std::uint64_t sent = 0;
    while (true) {
      mp::Piece piece = stream.next();
      if (auto* bytes = std::get_if<std::string>(&piece)) {
        sent += bytes->size();
        continue;
      }
      return std::holds_alternative<mp::StreamEnd>(piece) && sent > p.source.size;
    }
  });
}

// One album of 1,000 frames, half of them listed with their sent bytes under their names, and
// 1,500 photos of others; then a day's album of 20,000 frames against 40,000 photos the same way,
// as a second upload meets it.
void BM_PlanFilings(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::string key = frames == 1'000 ? "plan_filings" : "plan_filings/" + std::to_string(frames);
  using pexa_upload::engine::FileDigest;
  using pexa_upload::engine::SizeCrc;
  pexa_provider::ConfirmedUpload plan;
  plan.one_album = "Class 3a";
  std::vector<pexa_provider::PhotoRow> listing;
  auto sent_of = [](std::size_t i) { return SizeCrc{100'000 + i, static_cast<std::uint32_t>(i * 7919)}; };
  for (std::size_t i = 0; i < frames; ++i) {
    const std::string frame = "Class 3a/IMG_" + std::to_string(i) + ".jpg";
    plan.frames.push_back({frame, {static_cast<std::int64_t>(i + 1)}, std::nullopt, 0, {}, pexa_provider::FrameKind::Person});
    if (i % 2 == 0)
      listing.push_back({"00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i),
                         "Class 3a_IMG_" + std::to_string(i) + ".jpg", sent_of(i).size, sent_of(i).crc,
                         pexa_provider::PhotoType::Individual});
  }
  for (std::size_t i = 0; listing.size() < 2 * frames; ++i)
    listing.push_back({"10000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i),
                       "Other_" + std::to_string(i) + ".jpg", 5'000 + i, 1, pexa_provider::PhotoType::Individual});
  std::map<std::string, FileDigest> digests;
  for (std::size_t i = 0; i < plan.frames.size(); ++i)
    digests[plan.frames[i].frame] = FileDigest{std::string(64, 'a'), sent_of(i), sent_of(i)};
  const pexa_store::upload_ledger::Record record;
  const pexa_upload::engine::DigestLookup lookup = [&](const std::string& frame) -> std::optional<FileDigest> {
    auto it = digests.find(frame);
    return it == digests.end() ? std::nullopt : std::optional(it->second);
  };
  std::size_t events = 0;
  timed(state, key, [&] {
    auto planned = pexa_upload::engine::plan_filings(record, plan.frames, plan.one_album, "Class 3a", 40,
                                                     pexa_upload::engine::KeyedListing(listing), lookup, 1'700'000'000'000);
    events = planned.size();
    return events > 0;
  });
  state.counters["events"] = static_cast<double>(events);
  state.counters["ms"] = g_seconds[key] * 1'000;
  if (frames != 1'000) std::printf("filing plan of %zu frames against %zu photos: %.1f ms\n", frames, 2 * frames, g_seconds[key] * 1e3);
}

void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  for (const char* f : {"photo.jpg", "photo.png"}) {
    const std::string file(f);
    const char* size = file == "photo.jpg" ? "25 MB JPEG" : "60 MB PNG";
    if (const auto r = pexa_bench::ratio(state, g_seconds, "bytes_to_send_vs_sha256sum/" + file, "bytes_to_send/" + file,
                                         "sha256sum/" + file))
      pexa_bench::goal(std::string("code cut over sha256sum, best of 3, ") + size, *r, pexa_bench::Goal::AtMost, 2, "x");
    if (const auto r = pexa_bench::ratio(state, g_seconds, "file_stream_vs_sha256sum/" + file, "file_stream/" + file,
                                         "sha256sum/" + file))
      pexa_bench::goal(std::string("streamed body over sha256sum, best of 3, ") + size, *r, pexa_bench::Goal::AtMost, 2, "x");
  }
  if (const auto plan = g_seconds.find("plan_filings"); plan != g_seconds.end())
    pexa_bench::goal("filing plan of 1,000 frames against 2,000 photos, best of 5", plan->second * 1e3,
                     pexa_bench::Goal::Below, 100, " ms", 1);
}

BENCHMARK(BM_Sha256sum)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesToSend)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStream)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanFilings)->Arg(1'000)->Arg(20'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace

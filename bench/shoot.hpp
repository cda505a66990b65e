#pragma once
// A day's shoot for the benchmarks, made in code once per run: `photos` photos of 4 camera
// bodies (each body's first photo a clock screen of its phone) against 10 phone journals of 500
// taps, in a scan directory of its own with "scan.json", "photos.jsonl" and the source catalog a
// scan leaves, one file for each photo under the bound folder.

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include "core/clock/payload.hpp"
#include "scan/sheet.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_bench {

namespace fs = std::filesystem;
using namespace pexa_scan;

inline constexpr std::int64_t kJob = 1;
inline constexpr int kPhones = 10;
inline constexpr int kTaps = 500;
inline constexpr int kBodies = 4;
inline constexpr std::int64_t kStart = 1'773'129'600'000;

struct Shoot {
  fs::path dir;
  PhotoIndex rows;
  DeviceJournals journals;
  RosterState roster;

  explicit Shoot(int photos)
      : dir(fs::temp_directory_path() / ("pexa-bench-shoot-" + std::to_string(std::random_device{}()))) {
    std::mt19937_64 rng(20261214);
    std::vector<pexa_core::event::LogEvent> events;
    for (int p = 0; p < kPhones; ++p) {
      const std::string device = "phone-" + std::to_string(p);
      journals.devices.insert(device);
      journals.sessions[pexa_core::clock::session_code(device, kJob)] = device;
      journals.codes.insert(pexa_core::clock::session_code(device, kJob));
      journals.zones[device] = 60;
      std::int64_t t = kStart;
      for (int i = 0; i < kTaps; ++i) {
        t += 10'000 + static_cast<std::int64_t>(rng() % 50'000);
        pexa_core::event::LogEvent e;
        e.job_id = kJob;
        e.device_id = device;
        e.seq = static_cast<std::uint64_t>(i + 1);
        e.wall_ms = t;
        e.wall_offset_minutes = 60;
        e.boot_id = "boot";
        e.kind = pexa_core::event::LogEventKind::Tap{
            pexa_core::event::SubjectSet::from({pexa_core::event::SubjectRef::issued(p * kTaps + i + 1)}).value()};
        events.push_back(std::move(e));
      }
    }
    journals.log.arm = pexa_core::event::build_log(events);
    for (int i = 0; i < photos; ++i) {
      pexa_store::scan::PhotoRow r;
      r.id = "DCIM/" + std::to_string(100 + i % kBodies) + "/IMG_" + std::to_string(10'000 + i) + ".jpg";
      r.size = 8'000'000;
      r.mtime_ms = kStart;
      const std::string body = "body-" + std::to_string(i % kBodies);
      pexa_core::photo::PhotoMeta meta;
      meta.model = "Camera";
      meta.body = body;
      meta.shot_at_ms = kStart + 3'600'000 + static_cast<std::int64_t>(rng() % 14'400'000);
      r.meta = std::move(meta);
      if (i < kBodies) {
        // Each body's first photo is a clock screen of its phone.
        r.meta->shot_at_ms = kStart + 3'600'000;
        r.code = pexa_core::photo::CodeState::Decoded{
            kStart + 2'000, pexa_core::clock::session_code("phone-" + std::to_string(i), kJob),
            pexa_core::photo::Rung::Native};
      }
      r.tag = pexa_core::photo::TagState::Untagged{};
      rows.emplace(r.id, std::move(r));
    }
    fs::create_directories(dir);
    if (!pexa_store::scan::write_scan_file(dir, pexa_store::scan::ScanFile::bound("/shoot", kStart)))
      throw std::runtime_error("could not write scan.json");
    if (!pexa_store::scan::write_photos(dir, rows).ok()) throw std::runtime_error("could not write photos.jsonl");
    auto catalog = sources::Catalog::fresh("/shoot");
    for (const auto& [id, row] : rows)
      catalog.sources.emplace_hint(catalog.sources.end(), id,
                                   sources::SourceEntry{fs::path("/shoot") / id, id, std::string(64, 'a'), false, true});
    if (!sources::write_catalog(catalog, dir).ok()) throw std::runtime_error("could not write sources.json");
    roster.held = RosterState::Held{};
  }
  ~Shoot() { fs::remove_all(dir); }
};

}  // namespace pexa_bench

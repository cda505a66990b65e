#pragma once
// A made-up school shoot, seeded, for end-to-end runs: a roster on the stand-in platform with
// access codes, two phones' device journals as batches for the stand-in relay's mailbox, two
// camera bodies whose clocks run 7.4 s fast and 63 s slow, their photos (JPEGs with the capture
// instant, sub-seconds, body serial, an IFD1 preview and Copyright places in EXIF, XMP and IPTC;
// a few PNGs) exported into one folder per card, and the truth of who each photo shows.
//
// Files written under the shoot's folder:
//   "roster.json"   {"client": {"id","name"}, "job": {...}}: the bodies of the stand-in's
//                   /_standin/client and /_standin/job
//   "mailbox.json"  the body of the stand-in's /_standin/mailbox with "batches": each phone's
//                   journal lines cut into signed batches
//   "truth.json"    the bodies, the people, every photo with whom it shows and what the taps
//                   say, and the scenes a run acts on (a wrongly tapped photo, a boundary photo,
//                   a stray)
//   "Card A/", "Card B/"  the two cameras' photos
//
// The same seed and sizes give the same bytes.
#include <cstdint>
#include <filesystem>
#include <string>

namespace pexa_shoot {

struct ShootSize {
  std::uint64_t seed = 20240603;
  // Issued people on the roster (the walk-up comes on top), split evenly into three groups.
  std::uint32_t people = 59;
  // Photos wanted in all, screens and group photos included; at least two per person are made.
  std::uint32_t photos = 400;
  // The cameras' frame; the photos' pictures are plain patterns of this size.
  std::uint32_t width = 6000;
  std::uint32_t height = 4000;
};

struct ShootMade {
  std::uint32_t people = 0;  // walk-up included
  std::uint32_t photos = 0;
  std::uint32_t pngs = 0;
  std::uint64_t bytes = 0;
};

inline constexpr std::int64_t kStudio = 42;
inline constexpr std::int64_t kJob = 4711;
inline constexpr std::int64_t kClient = 601;

// Writes the shoot into `folder` (made if missing; files of an earlier shoot there are replaced).
// Throws std::runtime_error when a file cannot be written.
ShootMade make_shoot(const ShootSize& size, const std::filesystem::path& folder);

// The four-digit session a phone's clock screen shows for the job: FNV-1a of "{device}:{job}"
// modulo 10000.
std::string session_code(const std::string& device, std::int64_t job);
// The clock screen's QR text: "1", the instant in 13 digits, the session, then the remainder
// of those 18 digits by 97 in two.
std::string screen_text(std::int64_t at_ms, const std::string& session);

}  // namespace pexa_shoot

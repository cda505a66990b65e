#pragma once
// Camera photos of a shoot with a phone's clock screen, as small JPEGs with Exif: a plain picture,
// or the phone's screen (its code drawn as a QR) at an instant. Used by the clock-screen search's
// tests and the scan benchmark.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/clock/payload.hpp"
#include "photo/tests/synth.hpp"

namespace pexa_scan::testing {

// "YYYY:MM:DD HH:MM:SS" and the milliseconds of a camera instant.
inline std::pair<std::string, std::string> exif_time(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{ms}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char date[32], sub[8];
  std::snprintf(date, sizeof date, "%04d:%02u:%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  std::snprintf(sub, sizeof sub, "%03d", static_cast<int>(hms.subseconds().count()));
  return {date, sub};
}

// The screen of phone `device` on job `job` at `at_ms`: "1", the instant in 13 digits, the
// session, then those 18 digits modulo 97 in two.
inline std::string screen_text(std::int64_t at_ms, const std::string& device, std::int64_t job) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "1%013lld%s", static_cast<long long>(at_ms),
                pexa_core::clock::session_code(device, job).c_str());
  char check[4];
  std::snprintf(check, sizeof check, "%02llu", std::stoull(digits) % 97);
  return std::string(digits) + check;
}

// A photo by the body with `serial` at camera instant `stamp`: a plain picture, or the screen of
// phone `device` on job `job` showing `screen_at`.
inline std::string clock_photo(std::int64_t stamp, std::optional<std::int64_t> screen_at, const std::string& serial,
                               const std::string& device, std::int64_t job) {
  namespace synth = pexa_photo::synth;
  synth::Camera c;
  const auto [date, sub] = exif_time(stamp);
  c.date = date;
  c.sub_sec = sub;
  c.serial = serial;
  const std::string picture =
      screen_at ? synth::picture_jpeg(600, 500, synth::qr_paint(screen_text(*screen_at, device, job), 300, 150, 100))
                : synth::picture_jpeg(48, 32, synth::gradient);
  return "\xFF\xD8" + synth::app1_exif(synth::tiff(synth::camera_tiff(c))) + picture.substr(2);
}

}  // namespace pexa_scan::testing

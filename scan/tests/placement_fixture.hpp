#pragma once
// Photo index rows and phone journals for the placement tests, built in code.
#include <cstdint>
#include <string>

#include "core/clock/payload.hpp"
#include "scan/journals.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan::testing {

// 2026-03-10T00:00:00Z
inline constexpr std::int64_t kDay = 1'773'100'800'000;
inline constexpr std::int64_t kHour = 3'600'000;

inline pexa_store::scan::PhotoRow row(std::string id, std::string body, std::int64_t shot_at_ms) {
  pexa_store::scan::PhotoRow r;
  r.id = std::move(id);
  r.meta = pexa_core::photo::PhotoMeta{.model = "Model " + body,
                                       .body = std::move(body),
                                       .shot_at_ms = shot_at_ms,
                                       .width = std::nullopt,
                                       .height = std::nullopt};
  r.tag = pexa_core::photo::TagState::Untagged{};
  return r;
}

inline pexa_store::scan::PhotoRow unreadable(std::string id) {
  pexa_store::scan::PhotoRow r;
  r.id = std::move(id);
  return r;
}

inline pexa_store::scan::PhotoRow screen(std::string id, std::string body, std::int64_t shot_at_ms,
                                         std::int64_t epoch_ms, std::string session) {
  auto r = row(std::move(id), std::move(body), shot_at_ms);
  r.code = pexa_core::photo::CodeState::Decoded{epoch_ms, std::move(session), pexa_core::photo::Rung::Native};
  return r;
}

// One phone's morning: its tap, in UTC on the phone's clock, and camera B, which runs on the
// phone's local time (+60 minutes) and 2.1 s behind it.
inline const std::string kPhone = "phone-1";
inline constexpr std::int64_t kTap = kDay + 9 * kHour;
inline constexpr std::int64_t kBodyOffset = -3'597'900;

// Camera B's photo of the phone's clock screen ten minutes before the tap: it reads S at a
// shutter instant of S + 3,598,400, which calibrates B at `kBodyOffset` within the screen's tick.
inline pexa_store::scan::PhotoRow clock_screen(std::int64_t job, std::string id = "0-screen.jpg") {
  const std::int64_t s = kTap - 600'000;
  return screen(std::move(id), "B", s + 3'598'400, s, pexa_core::clock::session_code(kPhone, job));
}

// Camera B's photo `after_ms` after the tap.
inline pexa_store::scan::PhotoRow shot_after_tap(std::string id, std::int64_t after_ms) {
  return row(std::move(id), "B", kTap + after_ms - kBodyOffset);
}

inline void add(pexa_store::scan::PhotoIndex& rows, pexa_store::scan::PhotoRow r) {
  std::string id = r.id;
  rows.insert_or_assign(std::move(id), std::move(r));
}

// A phone of the job: its device, session code and zone; a pass at `pass_at` where given.
inline void phone(DeviceJournals& j, const std::string& device, const std::string& session,
                  std::optional<std::int32_t> zone, std::optional<std::int64_t> pass_at = std::nullopt) {
  j.devices.insert(device);
  j.codes.insert(session);
  j.sessions[session] = device;
  if (zone) j.zones[device] = *zone;
  if (pass_at) j.passes.push_back({device, std::nullopt, *pass_at, day_of(*pass_at), zone});
}

}  // namespace pexa_scan::testing

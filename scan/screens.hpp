#pragma once
// Which photos a scan looks at for a phone's clock screen, and the bookkeeping of the screens it
// saw. Near each calibration pass (and an hour either side, for a camera an hour off) every body's
// 40 nearest photos within 15 minutes; on a day without a pass each body's first 10 photos.
// Where that finds no screen, the scan looks further (`further_screen_searches`).
// Camera instants are local wall-clock times written as if UTC, so a pass is compared at its
// display coordinate: its instant plus its zone minutes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "scan/steps.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan {

inline constexpr std::int64_t kScreenWindowMs = 900'000;
inline constexpr std::size_t kNearestPerPass = 40;
inline constexpr std::size_t kFirstPerDay = 10;

// A calibration pass of the job's device journals, as far as the choice reads it.
struct PassInstant {
  std::int64_t at_ms = 0;
  std::optional<std::int32_t> zone_minutes;
  // The session code the pass's phone shows on its screen; none where two phones share it.
  std::optional<std::string> session{};
};

struct Reading {
  const pexa_store::scan::PhotoRow* row = nullptr;
  std::uint64_t distance_ms = 0;
  const pexa_core::photo::PhotoMeta* meta = nullptr;
};

// The readable photos of `body` within the window of `at_ms`, nearest first, ties by id.
std::vector<Reading> pass_readings(const pexa_store::scan::PhotoIndex& index, const std::string& body, std::int64_t at_ms);

std::set<std::string> screen_candidates(const pexa_store::scan::PhotoIndex& index, const std::vector<PassInstant>& passes);

// The search after the one above, for the clocks it cannot find: a camera running minutes slow
// or fast that shot busily after its screen, one left on another zone's time, one whose clock
// jumped during the day. It runs a few photos at a time, nearest first, and a search's answer is
// the first screen it meets:
// - a body with no decoded screen at all: its photos within 14 h 30 min of a pass, ranked by
//   their distance from the nearest pass, a photo near the pass shifted by whole hours (1 to 14)
//   counting as 15 minutes farther than it is from that moment; one search per body and day of
//   the pass; any screen answers it;
// - a body with screens of a phone: at each pass of that phone none of its screens belongs to,
//   where the body shot within 15 minutes of the pass as its nearest screen's offset places it,
//   its photos within two hours of that moment, nearest first. Only a screen of that pass answers
//   it: the body's screens of its other passes are walked past.
// A screen belongs to the pass of its phone nearest the instant it shows.
// A search walks at most `kFurtherPerSearch` photos besides the candidates above. A photo once
// read keeps its verdict (its code is no longer not-a-candidate), so a scan over the same photos
// walks the same way and reads nothing new. `first` holds the candidates above; `can_read` says
// whether this scan can read a row's file.
// What a scan reports of its search beyond the first: how many photos it read for a screen.
struct ScreenFigures {
  std::uint64_t further_reads = 0;
};
inline constexpr std::size_t kFurtherPerSearch = 300;
inline constexpr std::size_t kFurtherBatch = 8;
inline constexpr std::int64_t kFurtherAroundPassMs = 7'200'000;
inline constexpr std::int64_t kFurtherFromPassMs = 52'200'000;

// One search still open, and the unread photos it reads next (at most `kFurtherBatch`, nearest
// first).
struct FurtherSearch {
  std::string body;
  // The phone's session and the pass searched around; none for a body with no screen yet.
  std::optional<std::string> session;
  std::optional<std::int64_t> pass_at_ms;
  std::vector<std::string> batch;
};
// Every search still open that has photos to read; none once every search has ended.
std::vector<FurtherSearch> further_screen_searches(const pexa_store::scan::PhotoIndex& index,
                                                   const std::vector<PassInstant>& passes,
                                                   const std::set<std::string>& first,
                                                   const std::function<bool(const pexa_store::scan::PhotoRow&)>& can_read);
// Once the batches of `searches` were read: a search's answer is the first screen of its batch, in
// its order, that answers it; another screen of the same pass read in that batch would contradict
// it and is not kept. Answers the ids of those screens, which the caller files as read without a
// screen (so a scan over the same photos reads them no more).
std::set<std::string> screens_not_kept(const pexa_store::scan::PhotoIndex& index, const std::vector<PassInstant>& passes,
                                       const std::vector<FurtherSearch>& searches);

// Appends a "seen" line for every decoded (session, body) pair the screens file does not yet
// record as seen. An unreadable screens file is answered as a note, not a failure.
pexa_core::Result<std::optional<std::string>, std::string> reconcile_screens(const std::filesystem::path& scan_dir,
                                                                             const pexa_store::scan::PhotoIndex& index,
                                                                             std::int64_t at_ms);

PhotoRefDto photo_refs_of(std::string_view url_base, std::int64_t job, const pexa_store::scan::PhotoRow& row,
                          const pexa_core::photo::PhotoMeta& meta);

}  // namespace pexa_scan

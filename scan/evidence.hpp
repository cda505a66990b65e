#pragma once
// The clock evidence of a job: every decoded or typed photograph of a phone's clock screen as a
// reading window, the screens of phones not tied to the job, and the screens the operator
// designated that hold no reading; and the instant lookups over the phones' calibration passes.
// Pure functions over what the caller read.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock/calibrate.hpp"
#include "core/result.hpp"
#include "scan/held.hpp"
#include "scan/journals.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan {

using pexa_core::clock::ClockEvidence;
using pexa_core::clock::ReadingWindow;
using pexa_store::scan::OperatorInput;
using pexa_store::scan::PhotoIndex;

// Why a time read off a screen by eye is not kept. Checked in this order.
enum class InputRefusal : std::uint8_t { NoSuchPhoto, CouldNotBeRead, NotAPhoneOnThisJob, NotATime, ZoneUnknown };
std::string_view refusal_word(InputRefusal r);

// "HH:MM:SS", exactly two ASCII digits a field, hours to 23, minutes and seconds to 59: the time
// of day in milliseconds.
std::optional<std::int64_t> parse_typed_time(std::string_view text);

struct TypedReading {
  ReadingWindow window;
  std::int32_t zone_minutes = 0;
  friend bool operator==(const TypedReading&, const TypedReading&) = default;
};

// Places a time typed off phone `device`'s screen in photo `photo` within twelve hours of the
// shutter instant, on the phone's UTC clock.
pexa_core::Result<TypedReading, InputRefusal> typed_reading(const PhotoIndex& rows, const DeviceJournals& journals,
                                                             const std::string& photo, const std::string& device,
                                                             std::string_view hh_mm_ss);

ReadingWindow reading_window(const std::string& photo, const pexa_core::photo::PhotoMeta& meta, const std::string& device,
                             std::int64_t screen_at_ms);

ClockEvidence clock_evidence(const PhotoIndex& rows, const std::vector<OperatorInput>& inputs,
                             const DeviceJournals& journals);
// The same with the screen rows of `rows` found already.
ClockEvidence clock_evidence(const PhotoIndex& rows, const ScreenRows& decoded, const std::vector<OperatorInput>& inputs,
                             const DeviceJournals& journals);

// An instant in the display coordinate: UTC plus the zone, where known.
std::int64_t display_ms(std::int64_t utc_ms, std::optional<std::int32_t> zone);

// A phone's passes as (position in `passes`, pass), by `at_ms`, equal instants in list order.
std::vector<std::pair<std::size_t, const Pass*>> records_of(const std::vector<Pass>& passes, const std::string& device);
// The position of the pass a window belongs to: its phone's pass nearest the window's midpoint.
std::optional<std::size_t> window_midpoint(const std::vector<Pass>& passes, const ReadingWindow& w);
// The position of the phone's pass nearest `display_at_ms` in the display coordinate.
std::optional<std::size_t> nearest_pass(const std::vector<Pass>& passes, const std::string& device,
                                        std::int64_t display_at_ms);
// The position of any phone's pass nearest `display_at_ms`; ties by earlier `at_ms`, then device.
std::optional<std::size_t> nearest_by_time(const std::vector<Pass>& passes, std::int64_t display_at_ms);

}  // namespace pexa_scan

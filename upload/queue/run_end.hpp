#pragma once
// How a job's upload run ended, as the queue worker is told (`RunEnd`), and the cause a
// "stopped" line keeps for a job's stop. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "store/ledger/upload_lines.hpp"
#include "store/ledger/upload_record.hpp"
#include "upload/ledger/remedy.hpp"
#include "upload/ledger/stops.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::FixEntry;

// What a run came to, counted over its frames.
struct Tally {
  std::uint64_t done = 0;
  std::uint64_t to_fix = 0;
  std::uint64_t read_back_due = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

namespace run_end {
struct Ended {
  Tally tally;
};
struct EndedWithFixes {
  std::vector<FixEntry> fixes;
  Tally tally;
};
struct Finished {
  std::vector<std::string> recheck;  // failed frames without a photo on the platform
  std::vector<std::pair<std::string, pexa_store::upload_ledger::FailedWhy>> settled;
  std::vector<FixEntry> fixes;
  Tally tally;
};
struct Stopped {
  Remedy remedy;
  JobStop stop;
  Tally tally;
};
struct Discarded {
  Tally tally;
};
struct UploadEnded {
  Tally tally;
};
struct PressSuperseded {
  Tally tally;
};
// A halt that is no job's stop: the queue's own, a pause, or a Stop asked.
struct Halted {
  Halt halt;
  Tally tally{};
};
}  // namespace run_end
using RunEnd = std::variant<run_end::Ended, run_end::EndedWithFixes, run_end::Finished, run_end::Stopped,
                            run_end::Discarded, run_end::UploadEnded, run_end::PressSuperseded, run_end::Halted>;

// The answer a halt makes: a job's stop by its remedy (the three that are no stop by their own
// arms), anything else halted.
RunEnd end_of_halt(Halt halt, Tally tally);

// The name a platform refusal is kept under in a stop's cause.
std::string_view refusal_name(const pexa_provider::ProviderError& error);
// The cause a "stopped" line keeps for a job's stop; none for the stops that are no stop.
std::optional<StopCause> stop_cause(const JobStop& stop);

}  // namespace pexa_upload::engine

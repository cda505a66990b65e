#pragma once
// What the photographer can do about a job's stop: the remedy the "stopped" line keeps beside
// the stop's cause. Pure.
#include <optional>

#include "store/ledger/upload_lines.hpp"
#include "upload/ledger/stops.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::Remedy;
using pexa_store::upload_ledger::StopCause;

// The remedy of a platform refusal: 401 sign in again; 403, another status or an unreadable body
// contact support; 404 download again; 429, 5xx, too many pages or no status try later.
Remedy remedy_of_refusal(const pexa_provider::ProviderError& error);

struct StopRemedy {
  Remedy remedy;
  JobStop stop;
  friend bool operator==(const StopRemedy&, const StopRemedy&) = default;
};
// The remedy of a job's stop, with the stop moved along unchanged; none for the stops that are
// no stop (discarded, superseded, already ended).
std::optional<StopRemedy> remedy_for(JobStop stop);

}  // namespace pexa_upload::engine

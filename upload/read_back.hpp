#pragma once
// The two read-back operations of an upload run, and the run's own ledger append.
//
// `read_back_password` asks the platform which photos it files under one password and compares
// that with what the run's ledger reading says of the plan's frames under it: every frame on
// which the two disagree gets a "read-back-due" line (with "mismatch" when the run has no other
// account of the disagreement). When no frame of the password moved while it was read, the
// password's fold is kept as its settled read-back.
//
// `read_back_passwords` confirms newly filed photos: the job's passwords are listed afresh, the
// kept photo lists of the passwords the photos concern are forgotten, every password without a
// kept list is read again, and each (frame, photo) asked about gets one "read-back" line naming
// every password the platform lists the photo under.
//
// Threading: all run on the async runtime inside the run's task; the password reads of a batch
// fan out to at most the run's concurrency. Run state is touched through the run's short locks,
// never across a wait: the ledger lock with the frames-in-flight, event-count and failed-filings
// locks inside it, one at a time; the read-back tables' locks alone (or inside the ledger lock
// when forgetting).
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "provider/provider.hpp"
#include "upload/read_backs.hpp"

namespace pexa_upload::engine {

using pexa_store::upload_ledger::Event;

using AppendEvents = std::function<asio::awaitable<std::optional<Halt>>(std::vector<Event> events)>;
// The job's password ids as the platform lists them now, in listing order.
using ListPasswords = std::function<asio::awaitable<pexa_core::Result<std::vector<std::int64_t>, Halt>>()>;

struct ReadBackContext {
  Requests& requests;
  const pexa_provider::Provider& provider;
  AppendEvents append_events;
  ListPasswords list_passwords;
};

// How many rows a batch's password read asks for.
inline constexpr std::uint32_t kBatchReadRows = 50;

asio::awaitable<read_back::Password> read_back_password(ReadBackContext& ctx, JobRun& run, std::int64_t password);

// Answers the halt that ended it, or none (also when a password's list did not settle and
// nothing was written).
asio::awaitable<std::optional<Halt>> read_back_passwords(ReadBackContext& ctx, JobRun& run,
                                                         const std::set<std::pair<std::string, std::string>>& pairs);
// The batch read-back as the sending loop starts it: its work items handed back with the outcome.
asio::awaitable<read_back::Batch> start_read_back(ReadBackContext& ctx, JobRun& run, ReadBackBatch batch);

}  // namespace pexa_upload::engine

#pragma once
// The uploads board's rows, made from what the system already holds: the login's queue, the
// Board's reading of each job's upload ledger, the job list's names, the people's names from the
// sealed rosters and one reading of the upload engine. Pure: no file, no lock.
//
// Queued jobs come first in running order (a job queued twice gets one row, at its first place);
// the one the engine runs is uploading, the others wait with their place counted from 0. Every
// other reading follows: unreadable and interrupted rows first by job, then the finished rows
// newest first, equal instants by job. A queued job whose reading is not in progress is shown
// among those, not at its queue place.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "upload/board/board_records.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/queue/reading.hpp"

namespace pexa_upload::board {

namespace ledger = pexa_upload::ledger;

// One job's ledger reading for its row: `WillNotRead` or a `LedgerRow`. A map of readings never
// holds the third arm (nothing to show).
using RowReading = ledger::ForRows;
// Person id to drawn name, shared by every reading that hands it out.
using Names = std::shared_ptr<const std::map<std::int64_t, std::string>>;
// Password id to person id, as the ledger records it.
using Passwords = std::shared_ptr<const std::map<std::int64_t, std::int64_t>>;
// Readings shared with the Board that holds them, none of them empty: taken without copying one.
using SharedReadings = std::map<engine::JobKey, std::shared_ptr<const RowReading>>;

// One reading of the engine, copied whole.
struct EngineReading {
  QueueShown queue;                            // refined for a running queue
  std::optional<engine::Progressing> running;  // the running job's progress
  engine::PhotoBar bar;                        // its photo bytes and bar
  std::set<std::pair<engine::JobKey, std::uint32_t>> stopping;
  std::optional<StartedShown> started;
  std::vector<RereadShown> rereads;  // the latest first
};

// The names of a list of passwords in order; none where any one cannot be named.
std::optional<std::vector<std::string>> people_of(const Passwords& passwords, const Names& names,
                                                  const std::vector<std::int64_t>& ids);
// The ledger's photos to fix as the page is told them, in the ledger's order.
std::vector<FixShown> frame_people(const Passwords& passwords, const Names& names,
                                   const std::vector<ledger::FixEntry>& fixes);
// The job's name from the job list, or its id in decimal.
std::string name_of(const std::map<engine::JobKey, std::string>& job_names, engine::JobKey job);

// The reply without "elsewhere": the rows, and the queue, start timing and rereads of `engine`.
UploadsShown read_rows(const EngineReading& engine, const std::vector<engine::JobKey>& queue,
                       const std::map<engine::JobKey, RowReading>& readings,
                       const std::map<engine::JobKey, std::string>& job_names,
                       const std::map<engine::JobKey, Names>& people);
UploadsShown read_rows(const EngineReading& engine, const std::vector<engine::JobKey>& queue,
                       const SharedReadings& readings, const std::map<engine::JobKey, std::string>& job_names,
                       const std::map<engine::JobKey, Names>& people);

}  // namespace pexa_upload::board

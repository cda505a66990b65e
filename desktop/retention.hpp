#pragma once
// The launch sweep as this app runs it: once per launch, under the machine's one slot, the pass
// of the job library (jobs/retention.hpp) over this machine's scan directories and upload
// ledgers; its status left in a slot for the diagnostics readout, in the page's shape.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/command.hpp"
#include "desktop/app.hpp"
#include "desktop/wire.hpp"
#include "jobs/retention.hpp"
#include "upload/queue/sweep_seams.hpp"

namespace pexa_desktop::retention {

inline constexpr std::string_view kModule = "pexa_desktop_lib::retention";

using pexa_jobs::retention::Clearing;
using pexa_jobs::retention::HeldNames;
using pexa_jobs::retention::Pass;
using pexa_jobs::retention::PassStatus;
using pexa_jobs::retention::scan_jobs;
using pexa_jobs::retention::StatusSlot;
using pexa_jobs::retention::SweepSeams;

// The page's forms of a pass and of this launch's status.
struct PassWire {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Pass& p);
};
struct PassStatusWire {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const PassStatus& s);
};

// What the pass asks of this machine: the scan side's folder names and paths, the upload
// ledgers, the clearing of a scan directory (upload/queue/sweep_seams.hpp).
using pexa_upload::engine::sweep_seams;

// Blocking: the whole pass with this machine's seams. `own_journals` is "Journals"/⟨this
// machine's device key text⟩, when the identity is known.
Pass walk_jobs(const DataFolders& folders, const std::optional<std::filesystem::path>& own_journals,
               const pexa_store::RosterKey& key, std::int64_t now_ms);

// The launch task: waits for the slot, sweeps, writes the status.
Task<void> sweep_task(App& app, DataFolders folders, std::shared_ptr<StatusSlot> slot);

}  // namespace pexa_desktop::retention

namespace pexa_core::wire {
template <>
struct Wire<pexa_jobs::retention::Pass> : pexa_desktop::retention::PassWire {};
template <>
struct Wire<pexa_jobs::retention::PassStatus> : pexa_desktop::retention::PassStatusWire {};
}  // namespace pexa_core::wire

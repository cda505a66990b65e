#pragma once
// The uploads board's commands on a job's upload: Stop ("stop_upload"), marking fixes done
// ("mark_fix_done", "mark_fixes_done") and Clear ("clear_uploads"), with their reply records.
//
// Stop names the press the row drew. When the queue runs that job, the press is marked discarded
// and the job stopping, and the command waits for the run to end, so that the sendings in flight
// land in the ledger first; then, under the ledger handle's lock, a ledger still in progress under
// that press gets its "ended" line ("discarded"), the job leaves the login's queue file and its
// confirmed plan is removed. A second Stop meanwhile answers "stopping".
//
// Threading: the commands run on the runtime; their file work runs on the blocking pool, under
// the job's ledger handle's lock where it reads and writes the ledger.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "upload/queue/row_steps.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_desktop::upload {

using pexa_upload::board::clear_step;
using pexa_upload::board::discard_step;
using pexa_upload::board::FixKey;
using pexa_upload::board::mark_step;
using pexa_upload::board::Marked;
using pexa_upload::board::stop_verdict;
using pexa_upload::board::Stopping;

Task<Stopping> stop_upload(const Invoke& ctx, dto::JobKey job, std::uint32_t press);
Task<Marked> mark_fix_done(const Invoke& ctx, dto::JobKey job, std::string frame, std::string photo);
Task<Marked> mark_fixes_done(const Invoke& ctx, dto::JobKey job, std::vector<FixKey> fixes);
Task<std::uint32_t> clear_uploads(const Invoke& ctx);

}  // namespace pexa_desktop::upload

namespace pexa_core::wire {

// The replies' and the arguments' forms toward the page.
template <>
struct Wire<pexa_upload::board::Stopping> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_upload::board::Stopping& s);
};

template <>
struct Wire<pexa_upload::board::Marked> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_upload::board::Marked& m);
};

template <>
struct Wire<pexa_upload::board::FixKey> {
  static TypeRef describe(TypeCollection& types);
  static json::Read<pexa_upload::board::FixKey> read(const json::Value& v);
};

}  // namespace pexa_core::wire

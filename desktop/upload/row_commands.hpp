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
#include "upload/uploads.hpp"

namespace pexa_desktop::upload {

// What a press of Stop came to.
struct Stopping {
  enum class Outcome { Stopped, PressedAgain, AlreadyEnded, Stopping, NoLogin, NotKept };
  Outcome outcome = Outcome::Stopped;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Stopping& s);
  friend bool operator==(const Stopping&, const Stopping&) = default;
};

// What marking fixes done came to.
struct Marked {
  enum class Outcome { Marked, NotAPhoto, NoLogin, NotKept };
  Outcome outcome = Outcome::Marked;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Marked& m);
  friend bool operator==(const Marked&, const Marked&) = default;
};

// One fix as the row drew it, handed back to be marked done.
struct FixKey {
  std::string frame;
  std::string photo;
  static TypeRef describe(TypeCollection& types);
  static json::Read<FixKey> read(const json::Value& v);
  friend bool operator==(const FixKey&, const FixKey&) = default;
};

// The blocking steps, given the login's own folder under the scans folder (none: nobody is
// signed in) and the instant in ms since 1970.

// What a Stop of `press` would come to before anything is written: none when it may go on.
std::optional<Stopping> stop_verdict(pexa_upload::engine::Uploads& uploads, const std::filesystem::path& login_folder,
                                     std::int64_t job, std::uint32_t press);
// The discard: the "ended" line (with the frames the job's run failed), the queue entry, the
// confirmed plan; the job marked changed.
Stopping discard_step(pexa_upload::engine::Uploads& uploads, const std::optional<std::filesystem::path>& login_folder,
                      std::int64_t job, std::uint32_t press, std::int64_t at_ms,
                      const std::vector<pexa_store::upload_ledger::FailedFrame>& failures = {});
// One "fix-done" line per key, in one write; nothing written when any photo id is not one.
Marked mark_step(pexa_upload::engine::Uploads& uploads, const std::optional<std::filesystem::path>& login_folder,
                 std::int64_t job, const std::vector<FixKey>& fixes, std::int64_t at_ms);
// Clears every clearable job ledger of the login; answers how many were cleared.
std::uint32_t clear_step(pexa_upload::engine::Uploads& uploads, const std::optional<std::filesystem::path>& login_folder,
                         std::int64_t at_ms);

Task<Stopping> stop_upload(const Invoke& ctx, dto::JobKey job, std::uint32_t press);
Task<Marked> mark_fix_done(const Invoke& ctx, dto::JobKey job, std::string frame, std::string photo);
Task<Marked> mark_fixes_done(const Invoke& ctx, dto::JobKey job, std::vector<FixKey> fixes);
Task<std::uint32_t> clear_uploads(const Invoke& ctx);

}  // namespace pexa_desktop::upload

#pragma once
// The uploads board's blocking steps on a job's upload: what a Stop of a press would come to, the
// discard of a stopped press, marking fixes done, and clearing the ended jobs, each given the
// login's own folder under the scans folder (none: nobody is signed in) and the instant in ms
// since 1970.
//
// Threading: blocking; each step reads and writes a job's ledger under its handle's lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/ledger/upload_lines.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_upload::board {

// What a press of Stop came to.
struct Stopping {
  enum class Outcome { Stopped, PressedAgain, AlreadyEnded, Stopping, NoLogin, NotKept };
  Outcome outcome = Outcome::Stopped;
  std::string fault{};  // NotKept: what the file system or the ledger's reader said
  friend bool operator==(const Stopping&, const Stopping&) = default;
};

// What marking fixes done came to.
struct Marked {
  enum class Outcome { Marked, NotAPhoto, NoLogin, NotKept };
  Outcome outcome = Outcome::Marked;
  friend bool operator==(const Marked&, const Marked&) = default;
};

// One fix as the row drew it, handed back to be marked done.
struct FixKey {
  std::string frame;
  std::string photo;
  friend bool operator==(const FixKey&, const FixKey&) = default;
};

// What a Stop of `press` would come to before anything is written: none when it may go on.
std::optional<Stopping> stop_verdict(engine::Uploads& uploads, const std::filesystem::path& login_folder,
                                     std::int64_t job, std::uint32_t press);
// The discard: the "ended" line (with the frames the job's run failed), the queue entry, the
// confirmed plan; the job marked changed.
Stopping discard_step(engine::Uploads& uploads, const std::optional<std::filesystem::path>& login_folder,
                      std::int64_t job, std::uint32_t press, std::int64_t at_ms,
                      const std::vector<pexa_store::upload_ledger::FailedFrame>& failures = {});
// One "fix-done" line per key, in one write; nothing written when any photo id is not one.
Marked mark_step(engine::Uploads& uploads, const std::optional<std::filesystem::path>& login_folder,
                 std::int64_t job, const std::vector<FixKey>& fixes, std::int64_t at_ms);
// Clears every clearable job ledger of the login; answers how many were cleared.
std::uint32_t clear_step(engine::Uploads& uploads, const std::optional<std::filesystem::path>& login_folder,
                         std::int64_t at_ms);

}  // namespace pexa_upload::board

#pragma once
// The commit pass over a job's files, and the put-back run. The pass writes every file the plan
// delivers (the write leg) and takes a write of the commit back out of every file that may carry
// one the plan no longer delivers (the put-back leg). Each leg runs on its own worker threads
// (2 MiB stacks) that take items one at a time from a shared counter; a leg ends whole before the
// next step. Every file changed is recorded in the job's commit ledger by the photo operations;
// "source-versions.json" is saved once, after both legs.
//
// Threading: `run_pass` and `restore_pass` block the calling thread. The progress sink is called
// from the workers, one call at a time, in the order of `done`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commit/reading.hpp"
#include "commit/records.hpp"
#include "embed/ledger.hpp"
#include "embed/write.hpp"
#include "platform/threads.hpp"
#include "provider/codes.hpp"
#include "store/scan/source_versions.hpp"

namespace pexa_commit {

namespace embed = pexa_embed;

// The text a file carries for its people: the prefix, then their codes joined by commas.
using embed::code_text;

// Worker threads for a leg: the processors clamped to 2 … 6, then to the items (at least 1).
unsigned worker_count(unsigned processors, std::size_t items);

// Why a photo operation's fault refuses a photo.
FrameWhy why_of(const embed::WriteFault& fault);

using StepSink = std::function<void(const CommitStep&)>;

// One count for a whole pass, shared by both legs' workers.
class PassProgress {
 public:
  PassProgress(StepSink sink, CommitStep::Kind kind, std::uint64_t of);
  // Raises `done` by one and sends the step, under the lock.
  void tick();
  std::uint32_t of() const { return of_; }

 private:
  StepSink sink_;
  CommitStep::Kind kind_;
  std::mutex lock_;
  std::uint32_t done_ = 0;
  std::uint32_t of_ = 0;
};

// One physical file to write.
struct WriteEntry {
  std::filesystem::path path;
  std::vector<std::string> codes;
  std::vector<std::int64_t> subjects;
};

struct PassInput {
  std::filesystem::path scan_dir;
  std::filesystem::path folder;  // the bound folder, which frames are named against
  std::vector<WriteEntry> entries;
  // The entries' keys (`path_key`), each once, where the caller made them with the write list (they
  // point into what it was made from, which outlives the pass); none: made here.
  const std::unordered_set<std::string_view>* delivered = nullptr;
  std::shared_ptr<OverCodeLimit> over_code_limit;  // none: nothing held out
  std::string prefix{kCodePrefix};
  std::optional<std::int64_t> codes_as_of_ms;
  std::set<std::string> hidden;
  std::optional<std::int64_t> review_ms;
  std::int64_t at_ms = 0;
  unsigned processors = 2;
  StepSink progress;
  // The job's source versions as read before the pass (while the write list was made); where
  // none is given, the pass reads them as it opens the ledger.
  std::function<pexa_store::scan::SourceVersions()> versions;
  // Whether the job has a source catalog, as the caller's reading of it under the job's slot
  // found (nothing writes the catalog while the commit holds the slot); none: each replay of the
  // ledger reads the catalog's file for it.
  std::optional<bool> catalog_present;
  // How a leg's worker threads are started; tests make it fail.
  std::function<decltype(pexa_platform::start_thread)> start_thread = pexa_platform::start_thread;
};

// Both legs over the job's files. Refused could-not-be-read when a ledger or catalog read fails
// before anything is written. A leg's threads that cannot be started leave their share to those
// that did, or to the calling thread. Once the write leg has run, a ledger that no longer reads
// still answers Written with what the write leg did, and every photo of the put-back list is
// refused could-not-be-written. Throws when a worker fails abnormally; what was written before
// stays written.
CommitOutcome run_pass(const PassInput& in);

// What the run hands the blocking step of a commit.
struct PassJob {
  std::shared_ptr<ReadingContext> reading;
  std::vector<pexa_provider::CodeEntry> codes;
  std::optional<std::int64_t> codes_as_of_ms;
  std::string prefix{kCodePrefix};
  std::int64_t at_ms = 0;
  unsigned processors = 2;
  StepSink progress;
};

// The blocking step of a commit: the reading, the routing to codes, the write list, the pass.
CommitOutcome pass_step(const PassJob& job);

// The put-back run's blocking step: every file whose latest ledger row may still carry a write,
// put back a batch at a time on the leg's worker threads (`worker_count` of `processors`; each
// photo reported once its batch's renames are flushed, the first batch holding one photo). The
// refusals stand in the order of the photos' paths.
RestoreOutcome restore_pass(const std::filesystem::path& scan_dir, const StepSink& progress, std::int64_t at_ms,
                            unsigned processors = 2,
                            std::function<decltype(pexa_platform::start_thread)> start_thread = pexa_platform::start_thread);

}  // namespace pexa_commit

#pragma once
// Raising and clearing a mark on a person of the open names: one `subject_flag` event appended to
// this machine's own journal of the job, written one press at a time across the process. The
// reply says only whether the mark reached the disk; what stands is the next re-read's to say.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/event.hpp"
#include "desktop/runtime.hpp"
#include "upload/tasks/semaphore.hpp"
#include "desktop/dto.hpp"
#include "desktop/app.hpp"
#include "desktop/wire.hpp"
#include "platform/clock.hpp"
#include "store/journal/flag_append.hpp"

namespace pexa_desktop::flag {

struct FlagWritten {
  using Outcome = pexa_store::FlagWrite;
  Outcome outcome = Outcome::NotSaved;
  std::string why;  // Unavailable only
  friend bool operator==(const FlagWritten&, const FlagWritten&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const FlagWritten& w);
};

// The blocking write of a mark is the journal's (store/journal/flag_append.hpp).
using Authorship = pexa_store::FlagAuthor;
using WriteOutcome = pexa_store::FlagWriteOutcome;
using pexa_store::write_flag;

// The managed state: the journals folder and the write queue every press waits its turn in.
class Flags {
 public:
  explicit Flags(DataFolders folders) : folders_(std::move(folders)) {}
  const DataFolders& folders() const { return folders_; }
  // Runs one blocking write on the pool once every write queued before it has finished. A write
  // whose thread does not come back is not saved, with the failure as its fault.
  Task<WriteOutcome> write_in_turn(Runtime& runtime, std::function<WriteOutcome()> work);

 private:
  DataFolders folders_;
  pexa_upload::Semaphore queue_{1};
};

std::shared_ptr<Flags> flags_state(const App& app);

Task<FlagWritten> set_flag(const Invoke& ctx, dto::JobKey job, std::string key, dto::FlagKindDto flag, bool raised);

}  // namespace pexa_desktop::flag

#pragma once
// The file work of the survey and the press, each a step for the blocking pool: finding which of
// a frame's source files still holds the photo, hashing a frame's file (with the codes cut out
// of what is sent), writing the press's files, forgetting the kept digests, and counting what the
// jobs queued ahead still have to send. A step owns the values it is given and answers once;
// `run_step` runs one on the pool and hands its answer back to the awaiting task, or nothing when
// the step ended abnormally.
//
// Threading: the steps take no lock of their own. The press's step runs under the engine's
// queue lock, which alone guards the queue's read-change-write; `ahead` takes the registry's lock
// only to get each ledger handle and reads the ledgers without their locks.
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "core/digest.hpp"
#include "core/platform_rules.hpp"
#include "core/result.hpp"
#include "platform/photo_file.hpp"
#include "scan/catalog.hpp"
#include "session/account.hpp"
#include "upload/ledger/confirmed_file.hpp"
#include "upload/ledger/content_seen.hpp"
#include "upload/ledger/kept_digest.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/tasks/on_executor.hpp"

namespace pexa_upload::engine {

// Runs `step` on the blocking pool; nothing when it threw. The awaiting task resumes on its own
// executor with the answer.
template <class BlockingExecutor, class Step>
auto run_step(BlockingExecutor blocking, Step step) -> asio::awaitable<std::optional<decltype(step())>> {
  using Answer = std::optional<decltype(step())>;
  // Named locals: GCC 12 can destroy a temporary of a co_await expression twice.
  auto guarded = [step = std::move(step)]() mutable -> Answer {
    try {
      return Answer(step());
    } catch (...) {
      return std::nullopt;
    }
  };
  auto ran = on_executor(blocking, std::move(guarded));
  co_return co_await std::move(ran);
}

// One source file of a frame: its catalog entry with the commit ledger's SHA-256 of the file
// before and after codes were last written into it (both or neither), as the ledger holds them.
// The entry is the run record's own (its copies are made once, as the record is built, and outlive
// every choice made of them), not a copy: each look at a day's job makes a candidate of every copy.
struct SourceCandidate {
  const pexa_scan::sources::SourceEntry* entry = nullptr;
  std::optional<pexa_core::Digest> before;
  std::optional<pexa_core::Digest> after;
};

// The folders that candidates' files lie in, each with whether it leads straight to itself (no
// link on the way), looked at once for a step of many choices: the files of a job lie in a few
// folders. Read only once made, so the choices of one step may share it across threads.
class DirectFolders {
 public:
  DirectFolders() = default;
  DirectFolders(const DirectFolders&) = delete;
  DirectFolders& operator=(const DirectFolders&) = delete;
  // Looks at the folder of every candidate of each list not looked at yet.
  void look_at(const std::vector<SourceCandidate>& candidates);
  // Whether `folder` leads straight to itself: as looked at, else looked at now.
  bool direct(std::string_view folder) const;

 private:
  std::map<std::string, bool, std::less<>> folders_;  // by the folder's path as given
  const std::string* last_ = nullptr;                  // the key of the folder looked at last
};

// The first candidate that names its file directly and still holds the recorded content: the
// same content stamp, or a SHA-256 equal to `before`, `after` or the catalog's digest; with the
// file's size and last-write time as the choice looked at them. With `seen`, a file it has read
// before and that still has the size and last-write time it had then is not read again, and each
// file read is noted there. A file names itself directly when its folder does (`folders`, else
// looked at here) and its own name is no link.
//
// With `read_later`, the first candidate whose content is not known as it stands is asked about
// with its look; true takes it unread (`unread`): its content is to be told by the one read that
// hashes it (digest_if_recorded), and where that finds it no longer holds the photo, or the file
// moved since this look, the choice is made again.
struct ChosenCopy {
  std::filesystem::path path;
  pexa_platform::FileTimes times;
  bool unread = false;
};
using ReadLater = std::function<bool(const pexa_platform::FileTimes&)>;
std::optional<ChosenCopy> find_copy_step(const std::vector<SourceCandidate>& candidates, ContentSeen* seen = nullptr,
                                         const DirectFolders* folders = nullptr, const ReadLater* read_later = nullptr);

// A frame's digest, and the bytes to send when cutting the codes changed them.
struct Hashed {
  FileDigest digest;
  std::optional<std::string> to_send;
};
// Reads the file whole once: its SHA-256, its size and CRC-32, and those of the bytes sent (the
// file's own without a prefix). Fails with the read's failure.
pexa_platform::Io<Hashed> digest_file(const std::filesystem::path& path, const std::optional<std::string>& prefix);
// digest_file of a file as it stands at `times` (looked at just before), its content noted in
// `seen`: the digest and the content it vouches for are of the same one read.
pexa_platform::Io<Hashed> digest_noted(const std::filesystem::path& path, const pexa_platform::FileTimes& times,
                                       ContentSeen* seen, const std::optional<std::string>& prefix);
// A candidate taken unread, read once as it stands at `times` (looked at just before): its
// content noted in `seen`, and digest_file's answer of those bytes where they are the recorded
// content; nothing where they are not, or the file cannot be read.
std::optional<Hashed> digest_if_recorded(const SourceCandidate& candidate, const pexa_platform::FileTimes& times,
                                         ContentSeen* seen, const std::optional<std::string>& prefix);
// As digest_file; nothing when the file cannot be read.
std::optional<Hashed> hash_file_step(const std::filesystem::path& path, const std::optional<std::string>& prefix);
// How a frame's photo goes out by its digest and the run's code prefix: the file itself when the
// cut left it as it was, the cut made again when it changed the bytes, and nothing when the
// digest refused the file or there is no prefix to cut by.
enum class SendAs { File, Cut, Nothing };
SendAs send_as(const std::string& prefix, const FileDigest& digest);

// The bytes to send of a file whose codes the cut changes, made again just before they go out:
// the file read whole once, and the cut only when the file still has the size and SHA-256 the
// digest recorded (so its CRC-32 too) and the cut bytes the size and CRC-32 it promised; nothing
// otherwise.
std::optional<std::string> cut_step(const std::filesystem::path& path, const std::string& prefix,
                                    const FileDigest& digest);

// A login's folder under the scans folder, and a job's scan directory in it.
std::filesystem::path login_folder(const std::filesystem::path& scans, const pexa_session::account::AccountHandle& login);
std::filesystem::path job_folder(const std::filesystem::path& scans, const pexa_session::account::AccountHandle& login,
                                 std::int64_t job);

struct PressFiles {
  std::filesystem::path scans;
  pexa_session::account::AccountHandle login;
  std::int64_t job = 0;
  ConfirmedPlan plan;
  std::int64_t studio = 0;
  std::int64_t pressed_at_ms = 0;
};
// The confirmed plan into the job's scan directory, then the job's place in the login's queue.
pexa_core::Result<pexa_core::Unit, std::string> press_files_step(PressFiles press);

// Deletes "upload.digests.json"; a file already gone is a failure too.
pexa_platform::IoStatus forget_digests_step(const std::filesystem::path& digests);

struct Ahead {
  std::uint64_t jobs = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const Ahead&, const Ahead&) = default;
};
// The queue entries before the job's (all of them when it has none) and the file sizes of their
// frames the platform does not hold yet, saturating.
pexa_core::Result<Ahead, std::string> ahead(const std::filesystem::path& scans,
                                            const pexa_session::account::AccountHandle& login,
                                            const pexa_core::Upload& rules, ledger::Registry& registry,
                                            std::int64_t job);

}  // namespace pexa_upload::engine

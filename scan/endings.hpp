#pragma once
// How a stopped scan ends (kept as paused, erased, or put back at the job's last finished scan),
// the erasing of a canceled first scan and the two tests that can forbid it, the fault note and
// the test whether a row's header-code reading is stale.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "core/tag_state.hpp"
#include "scan/ledgers.hpp"
#include "scan/passes.hpp"
#include "scan/screens.hpp"
#include "scan/steps.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

// The latest fault that did not end a scan, for Diagnostics; shared with the command's thread.
class FaultNote {
 public:
  void note(std::string text) {
    std::lock_guard lock(m_);
    text_ = std::move(text);
  }
  std::optional<std::string> text() const {
    std::lock_guard lock(m_);
    return text_;
  }

 private:
  mutable std::mutex m_;
  std::optional<std::string> text_;
};
inline void note_run_state(FaultNote& note, std::string text) { note.note(std::move(text)); }

// What the operator was warned of at the last cancel press; written by the press's thread.
class Warned {
 public:
  void set(std::optional<ledgers::Asked> counts) {
    std::lock_guard lock(m_);
    counts_ = counts;
  }
  std::optional<ledgers::Asked> get() const {
    std::lock_guard lock(m_);
    return counts_;
  }

 private:
  mutable std::mutex m_;
  std::optional<ledgers::Asked> counts_;
};

// Removes a folder with everything in it; answers the failure ("not found" included).
using RemoveTree = std::function<std::error_code(const std::filesystem::path&)>;
std::error_code remove_tree(const std::filesystem::path& dir);

// What the run reads of the job's codes and device journals only once the walk's files are found:
// the command may read them beside the run's first steps and hand them over then.
struct ReadBeside {
  // The identities of the codes and roster held for the job now; none when no codes are held.
  std::optional<pexa_core::photo::Against> codes;
  // The calibration passes of the job's device journals, for the choice of clock-screen photos.
  std::vector<PassInstant> passes;
  // What header codes are read and resolved against; the run's header check, when given, wins.
  tag::TagContext tags;
};

// What the run borrows from the scan command for its whole length.
struct RunInputs {
  std::filesystem::path scan_dir;
  const PhotoIo& reader;
  StopRequest& stop;
  Warned& warned;
  StepSender progress;
  FaultNote& fault;
  HeaderCheck header_check{};  // none: no header code is read
  std::int64_t start_ms = 0;
  std::int64_t job = 0;
  ScreenFigures* figures = nullptr;  // none: not counted
  ledgers::Ledgers ledgers{};
  unsigned workers = worker_count();
  std::function<std::int64_t()> now_ms{};  // none: the wall clock
  RemoveTree remove = remove_tree;
  std::string url_base = "pexa-thumb://localhost";
  // Asked once, after "found", for the codes, passes and tags the files are read with; none: no
  // codes, passes or tags.
  std::function<ReadBeside()> beside{};

  std::int64_t now() const;
};

// Whether the directory may go, and whether it went.
struct EraseVerdict {
  struct Erased {};
  struct AlreadyGone {};
  struct Held {
    std::uint8_t reason = 0;  // 0 an upload is in progress, 1 the upload record will not read
  };
  struct LeftWork {
    std::uint64_t to_fix = 0, failed = 0;
  };
  struct RemovalFailed {
    std::string text;
  };
  std::variant<Erased, AlreadyGone, Held, LeftWork, RemovalFailed> arm;
};
EraseVerdict upload_holds_directory(const std::filesystem::path& scan_dir, const std::optional<ledgers::Asked>& warned,
                                    const ledgers::Ledgers& ledgers, const RemoveTree& remove = remove_tree);

// Erases a canceled first scan's directory unless photos still carry codes or the upload record
// holds it. Answers whether the erase was allowed, and the words of a removal that failed.
struct MayErase {
  bool allowed = false;
  std::optional<std::string> removal_failed;
};
MayErase may_erase_directory(const RunInputs& in);

namespace tag {
bool is_stale(const PhotoRow& row, const std::optional<pexa_core::photo::Against>& codes);
}  // namespace tag

// Saves a stopped scan as paused: done = the index rows among the listed ids (every row without
// them), of = the scan file's photo count; then the screens, photos.jsonl whole from the index and
// scan.json, in that order. The first failing write ends it and the paused state is not saved.
struct PausedCounts {
  std::uint32_t done = 0, of = 0;
};
pexa_core::Result<PausedCounts, std::string> save_paused(const RunInputs& in, pexa_store::scan::ScanFile& file,
                                                        const PhotoIndex& index, const ListedIds* listed);

// Keeps a stopped scan's reading as paused. Answers "paused" or the first failure as could-not-be-kept.
Scanned keep_paused(const RunInputs& in, pexa_store::scan::ScanFile& file, const PhotoIndex& index,
                    const ListedIds* listed);

// The ending the stop request chooses: none for anything but pause (1) and cancel (2).
// `tried_erase` carries the answer of an erase the caller already attempted.
std::optional<Scanned> end_cancel(const RunInputs& in, pexa_store::scan::ScanFile& file, const PhotoIndex& index,
                                  const ListedIds* listed, std::optional<MayErase> tried_erase = std::nullopt);

}  // namespace pexa_scan

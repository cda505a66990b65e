#pragma once
// The upload engine's state as far as it is built: the scans folder (under which a job's scan
// directory is the login's folder, then the job in decimal), the registry of shared ledger
// handles with its change notifier, the compiled-in settings a run record is built from, and
// what the running queue shows the board (`Reading`).
// And the folder commands' view of the upload ledgers, read from the real ledger files.
//
// Threading: every member may be called from any thread; the registry has its own lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "scan/ledgers.hpp"
#include "upload/ledger/ledger.hpp"
#include "upload/queue/reading.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/survey/survey_kept.hpp"

namespace pexa_upload::engine {

class Uploads {
 public:
  explicit Uploads(std::filesystem::path scans_folder, Settings settings = {})
      : scans_folder_(std::move(scans_folder)), settings_(settings) {}
  Uploads(const Uploads&) = delete;
  Uploads& operator=(const Uploads&) = delete;

  const std::filesystem::path& scans_folder() const { return scans_folder_; }
  const Settings& settings() const { return settings_; }
  ledger::Registry& registry() { return registry_; }
  // The job's shared ledger handle, made on first use.
  std::shared_ptr<ledger::UploadLedger> ledger_for(const std::filesystem::path& scan_dir) {
    return registry_.get(scan_dir);
  }
  // The queue's state and the running job's progress as the board reads them.
  Reading& reading() { return reading_; }
  const Reading& reading() const { return reading_; }
  // What the surveys keep for each job between them.
  SurveyKept& survey_kept() { return survey_kept_; }
  // Counted up by the queue worker after every run: a carried reading of an older generation
  // no longer serves.
  std::uint64_t generation() const { return generation_.load(); }
  void next_generation() { generation_.fetch_add(1); }

 private:
  std::filesystem::path scans_folder_;
  Settings settings_;
  ledger::Registry registry_;
  SurveyKept survey_kept_;
  Reading reading_{[this] { registry_.changed().wake(); }};
  std::atomic<std::uint64_t> generation_{0};
};

// `base` with its upload answers read from the job's "upload.jsonl": an upload in progress, or a
// ledger that will not read, is a live claim on the job (neither lets its scan directory go);
// what an ended upload left beyond the warned counts is told as work left; the photo ids the
// record keeps an entry for are its frames.
pexa_scan::ledgers::Ledgers with_upload_ledgers(pexa_scan::ledgers::Ledgers base);
// The same, the frames read through the shared handle on the job's ledger of the engine `engine`
// gives (none, or no function: a read of its own): a record that handle keeps (the finished job a
// person works on) is checked against the file and taken as it stands rather than parsed again,
// with the same answer as a read of its own.
pexa_scan::ledgers::Ledgers with_upload_ledgers(pexa_scan::ledgers::Ledgers base,
                                                std::function<std::shared_ptr<Uploads>()> engine);

}  // namespace pexa_upload::engine

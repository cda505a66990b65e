#pragma once
// What the folder commands ask of a job's commit ledger ("commit.jsonl") and upload ledger
// ("upload.jsonl"), as replaceable functions. The standard answers hold until the ledgers' own
// readers exist and never let a folder change erase a record: no ledger file reads as empty and
// idle; a ledger file that is present will not read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "photo/file_stamp.hpp"

namespace pexa_scan::ledgers {

using pexa_photo::file_stamp::LatestRows;
using pexa_store::scan::SourceVersions;

inline constexpr std::string_view kCommitFile = "commit.jsonl";
inline constexpr std::string_view kUploadFile = "upload.jsonl";

enum class UploadNow : std::uint8_t { Idle, InProgress, WillNotRead };

// What an ended upload left beyond what a press was warned of.
struct Asked {
  std::uint64_t to_fix = 0;
  std::uint64_t failed = 0;
};
struct LeftWork {
  std::uint64_t to_fix = 0;
  std::uint64_t failed = 0;
};
struct NothingBeyond {};
using Left = std::variant<NothingBeyond, LeftWork, UploadNow>;  // UploadNow: InProgress or WillNotRead

struct Ledgers {
  // The latest commit-ledger row per file path; a failure with its own words.
  std::function<pexa_core::Result<LatestRows, std::string>(const std::filesystem::path& scan_dir, SourceVersions&)>
      rows_by_photo;
  std::function<UploadNow(const std::filesystem::path& scan_dir)> upload_in_progress;
  std::function<Left(const std::filesystem::path& scan_dir, const Asked&)> left_beyond;

  static Ledgers standard();
};

// Whether photos of the job may still carry codes its commit wrote: yes when the ledger will not
// read or any row's file may still carry codes. The source versions are written back either way.
bool codes_still_carried(const Ledgers& ledgers, const std::filesystem::path& scan_dir);

}  // namespace pexa_scan::ledgers

namespace pexa_scan::ledgers {
// The photo ids the job's upload record keeps an entry for; no "upload.jsonl" keeps none, and a
// present one will not read until its reader is wired here.
pexa_core::Result<std::set<std::string>, std::string> upload_frames(const std::filesystem::path& scan_dir);
}  // namespace pexa_scan::ledgers

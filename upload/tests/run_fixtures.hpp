#pragma once
// What the run's tests build their runs from: photo ids the platform could hand out, and the
// run record's frame indexes filled from its plan.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "embed/ledger.hpp"
#include "upload/ledger/run_record.hpp"

namespace pexa_upload::engine::run_fixtures {

inline const std::vector<std::string> kPhotoIds = {
    "0f8fad5b-d9cb-469f-a165-70867728950e", "7c9e6679-7425-40de-944b-e07fc1f90ae7",
    "16fd2706-8baf-433b-82eb-8c7fada847da", "886313e1-3b8a-5372-9b90-0c9aee199e5d",
    "a8098c1a-f86e-11da-bd1a-00112444be1e"};

// Each plan frame by its name (with its position and passwords) and under each of its passwords.
inline void index_frames(RunRecord& record) {
  for (std::size_t i = 0; i < record.plan.upload.frames.size(); ++i) {
    const auto& f = record.plan.upload.frames[i];
    record.frames_by_key[f.frame] = FramePlace{i, f.passwords};
    for (std::int64_t p : f.passwords) record.frames_by_password[p].push_back(f.frame);
  }
}

// The commit ledger's rows as its reader hands them over: one row for each path, with these
// digests before and after its write.
inline std::shared_ptr<const std::vector<pexa_store::ledger::LedgerRow>> recorded_rows(
    const std::vector<std::filesystem::path>& paths, const std::string& before, const std::string& after) {
  std::vector<pexa_store::ledger::LedgerRow> rows;
  for (const auto& path : paths) {
    auto& row = rows.emplace_back();
    row.photo = path.string();
    row.before.sha256 = before;
    row.after.sha256 = after;
  }
  return std::make_shared<const std::vector<pexa_store::ledger::LedgerRow>>(std::move(rows));
}

}  // namespace pexa_upload::engine::run_fixtures

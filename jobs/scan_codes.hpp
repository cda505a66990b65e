#pragma once
// What a scan reads the job's photo headers with: the prefix a code is written after, and the
// job's codes the read codes are resolved against.
#include <filesystem>
#include <optional>
#include <string>

#include "core/code_index.hpp"
#include "jobs/rosters.hpp"

namespace pexa_jobs::roster {

struct ScanCodes {
  std::string prefix;
  // None where no codes are held here for the job, or where they will not open.
  std::optional<pexa_core::CodeIndex> codes;
};

// The reader's prefix with the job's sealed codes opened under its key; the reader's prefix alone
// for a job with no codes here; the platform's prefix alone where the key is out of reach (its
// codes are read as no codes). Blocking.
ScanCodes scan_codes(const std::filesystem::path& rosters, const AccountHandle& account, JobId job,
                     const CodeReader& reader);

}  // namespace pexa_jobs::roster

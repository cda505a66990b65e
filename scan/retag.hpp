#pragma once
// The re-tag's file work: the header codes of a job's photos read again where what they were
// read against is no longer what this machine holds, without a scan. Only rows whose file is
// exactly the one the scan read (size, modification time, content stamp) are read again; the
// index is rewritten once, and not at all when no reading was replaced. Blocking; runs while the
// caller holds the machine's slot for the job's re-tag.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/code_index.hpp"
#include "core/result.hpp"
#include "scan/passes.hpp"
#include "scan/watcher.hpp"
#include "store/scan/scan_file.hpp"

namespace pexa_scan {

// What a re-tag reads against: the job's names and codes open here (none: none are) and the
// header check.
struct RetagReading {
  std::shared_ptr<const pexa_core::CodeIndex> held;
  HeaderCheck check;
};

// The whole step: no scan state is "no scan" with nothing else read; otherwise the job's index,
// then that of its last finished scan where one is held aside for the scan under way (its count
// not reported). `open` is asked at most once, after the scan state read, and only where one of
// those indexes holds a row whose reading weighs the names and codes held (unresolved, subjects,
// unknown).
RetagStep retag_blocking(const std::filesystem::path& scan_dir, const std::function<RetagReading()>& open);

}  // namespace pexa_scan

#pragma once
// The scan's view of a job's commit ledger, answered from the ledger itself: the replay the scan
// starts from, the reading of files a commit wrote, the staging and tracing of photos replaced
// since, the header-code check of the reading pass and the rebase at the scan's finish.
#include <filesystem>
#include <map>
#include <string>

#include "embed/write.hpp"
#include "scan/ledgers.hpp"

namespace pexa_commit {

// The scan's ledger seam with its commit-ledger answers filled in.
pexa_scan::ledgers::Ledgers scan_ledgers();

// The header-code check: each photo read from its first header through `ledger`, replayed once
// here; a ledger that does not replay leaves no ledger state, so a code found in a header that may
// be the program's own reads as another code. `known` holds origins already settled, by row id.
// `ledger` and `reader` outlive the check.
pexa_scan::HeaderCheck header_check(const pexa_embed::ledger::Ledger& ledger, const pexa_scan::PhotoIo& reader,
                                    pexa_scan::tag::TagContext tags,
                                    std::map<std::string, pexa_embed::ledger::HeaderOrigin> known = {});

inline constexpr std::string_view kTooManyTemporaries = "too many temporary files exist";

// Makes ".tmp" and six random characters in `folder` (made where missing), exclusively, holding
// `bytes`; `tries` bounds the names drawn.
pexa_core::Result<std::filesystem::path, std::string> stage_header(const std::filesystem::path& folder,
                                                                   std::string_view bytes, unsigned tries = 65536);

// Where the codes a replaced photo carries came from: the ledger row of the path that accounts
// for them, newest first. `present` is the photo as read now.
std::optional<pexa_embed::TagOrigin> trace_origin(const pexa_embed::ledger::Ledger& ledger,
                                                  const pexa_embed::ledger::Replay& replay, const std::string& photo,
                                                  const pexa_embed::HeaderSplit& present, const std::string& scan_sha256,
                                                  const pexa_embed::carried::Carried& carried,
                                                  const std::optional<std::vector<std::int64_t>>& subjects,
                                                  std::string_view prefix);

}  // namespace pexa_commit

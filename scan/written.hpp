#pragma once
// The photos a commit wrote, met again by a scan. Before the listing is compared with the index,
// every listed file the commit ledger names is looked at again: one unchanged since the ledger
// knew it is passed over; one whose content the ledger knows (as written, or as put back) has its
// stamp brought up to date; one replaced by content the ledger does not know is a rewritten
// photo, handed to the reading pass and to the finish, which records it as "rebased".
//
// Runs on the scan's thread, file by file in listing order, until a stop is asked. No failure
// ends the scan: each goes into the fault note and the file is left as found.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scan/endings.hpp"
#include "store/ledger/rows.hpp"

namespace pexa_scan {

using CommitReplay = pexa_core::Result<std::shared_ptr<ledgers::CommitLedger>, std::string>;

// A replayed ledger with its rows looked up by photo and digest, made where the ledger is
// replayed ahead of the check; the ledger is held for as long as its rows are looked up.
struct LookedUp {
  std::shared_ptr<ledgers::CommitLedger> ledger;
  pexa_store::ledger::RowLookup rows;
};

// `ahead`, when given, is the look-up of `ledger`'s own rows; without it the look-up is made here.
ledgers::Rewritten check_written(const std::vector<ListedFile>& listing, const CommitReplay& ledger,
                                 const tag::TagContext& tags, const StopRequest& stop, FaultNote& fault,
                                 const std::filesystem::path& staging, const LookedUp* ahead = nullptr);

}  // namespace pexa_scan

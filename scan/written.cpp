#include "scan/written.hpp"

#include <optional>
#include <utility>

#include "photo/file_stamp.hpp"
#include "store/ledger/rows.hpp"

namespace pexa_scan {

namespace {

using pexa_core::photo::ContentStamp;
using pexa_core::photo::FileStamp;

// The stamp the file had when read: a content stamp must be the digest of the bytes read; no
// other kind can be made afresh here, so it is not confirmed.
std::optional<FileStamp> confirmed(const std::optional<FileStamp>& expected, const std::string& sha256) {
  if (!expected) return std::nullopt;
  const auto* content = std::get_if<ContentStamp>(&expected->arm);
  if (!content || pexa_core::photo::digest_text(content->sha256) != sha256) return std::nullopt;
  return expected;
}

}  // namespace

ledgers::Rewritten check_written(const std::vector<ListedFile>& listing, const CommitReplay& replay,
                                 const tag::TagContext& tags, const StopRequest& stop, FaultNote& fault,
                                 const std::filesystem::path& staging, const LookedUp* ahead) {
  ledgers::Rewritten out;
  // The ledger's rows looked up by photo and digest, made once: a file costs a look at its own rows.
  std::optional<pexa_store::ledger::RowLookup> made;
  const pexa_store::ledger::RowLookup* lookup = nullptr;
  if (replay && ahead && ahead->ledger == *replay) lookup = &ahead->rows;
  else if (replay) lookup = &made.emplace((*replay)->rows());
  for (const ListedFile& f : listing) {
    if (stop_asked(stop.load())) break;
    if (!replay) {
      note_run_state(fault, replay.error());
      continue;
    }
    ledgers::CommitLedger& ledger = **replay;
    const std::string photo = pexa_store::scan::version_key(f.path);
    if (!lookup->names(photo)) continue;
    std::optional<FileStamp> expected;
    if (!f.stamp) {
      expected = pexa_photo::file_stamp::sha256_file(f.path);
    } else {
      const auto digest = ledger.versions().digest_if_same(f.path, *f.stamp);
      if (digest && lookup->provenance_row(ledger.catalog_present(), photo, *digest)) continue;
      expected = f.stamp;
    }
    auto read = ledger.read_for_write(f.path);
    if (!read) {
      note_run_state(fault, read.error());
      continue;
    }
    const auto stamp = confirmed(expected, read->sha256);
    if (!read->named_but_unknown) {
      pexa_photo::file_stamp::restamp_written(ledger.versions(), f.path, stamp, read->sha256);
      continue;
    }
    auto entry = ledger.rewritten(f.path, std::move(read).value(), stamp, tags, staging);
    if (!entry) {
      note_run_state(fault, entry.error());
      continue;
    }
    if (*entry) out.insert_or_assign(f.id, std::move(**entry));
  }
  return out;
}

}  // namespace pexa_scan

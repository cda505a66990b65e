#pragma once
// Where a finishing scan meets the commit ledger: the rebase of re-read photos onto the fresh
// scan (kept header, "rebased" row, renewed stamp), the photos per camera body, and what a
// photo's first header carries, so that codes the program wrote are never taken for the
// photographer's.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/file_stamp.hpp"
#include "embed/ledger.hpp"
#include "embed/carried.hpp"
#include "photo/header.hpp"
#include "scan/ledgers.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_commit::rebase {

using pexa_embed::TagOrigin;
using pexa_embed::ledger::HeaderOrigin;
using pexa_embed::ledger::Ledger;
using pexa_embed::ledger::Replay;

// What the scan learned of one changed photo.
using Rereading = pexa_scan::ledgers::PhotoRereading;
using RebaseEnd = pexa_scan::ledgers::RebaseEnd;

// Takes the re-read photos (by photo key, in key order) into the ledger. A re-reading whose photo
// left the index, did not read, or reads "not-read" or "unreadable" is passed over; every other
// file must still have the re-reading's digest. `stop_asked` is looked at before each photo.
// A failure is "<key>: <fault text>"; rows and headers kept before it stay.
pexa_core::Result<RebaseEnd, std::string> rebase_rereadings(Ledger& ledger, const pexa_store::scan::PhotoIndex& index,
                                                           const std::map<std::string, Rereading>& rereadings,
                                                           std::int64_t started_at_ms,
                                                           const std::function<bool()>& stop_asked);

struct BodyCount {
  std::string body;
  std::string model;
  std::uint32_t photos = 0;
  friend bool operator==(const BodyCount&, const BodyCount&) = default;
};
std::vector<BodyCount> body_counts(const pexa_store::scan::PhotoIndex& index);

// What a photo carries for the prefix, read from its first header: the kept one where the ledger
// says the program wrote into the file, its own otherwise; with the first header not to be had
// (no replay, or the ledger cannot say), codes or other text found count as another code (they
// cannot be told from the program's).
pexa_embed::carried::Carried first_header_carried(const Ledger* ledger, const Replay* replay,
                                                  const std::optional<HeaderOrigin>& known,
                                                  const std::filesystem::path& photo, std::uint64_t size,
                                                  std::int64_t mtime_ms, const pexa_photo::header::HeaderRead& header,
                                                  std::string_view prefix);

// Where a photo's first header is to be had: an origin the caller already knows, else the
// scan's replay of the ledger (none: the ledger did not replay).
struct OriginSource {
  std::optional<HeaderOrigin> known;
  const Ledger* ledger = nullptr;
  const Replay* replay = nullptr;
};
// The origin a re-reading's tag origin names: none is the file's own header, one marked unknown
// cannot be had, else the kept header under its key.
HeaderOrigin origin_of_rereading(const std::filesystem::path& scan_dir, const std::optional<TagOrigin>& origin);

// A photo's tag state for the scan, read from its first header; none: the tag stays as it is
// (the header would not read, or the context keeps photos that carry something).
std::optional<pexa_core::photo::TagState> tag_of_photo(const pexa_photo::PhotoReader& reader,
                                                       const pexa_scan::tag::TagContext& ctx,
                                                       const OriginSource& origin, const std::filesystem::path& photo,
                                                       std::uint64_t size, std::int64_t mtime_ms,
                                                       pexa_core::photo::Container kind,
                                                       const std::optional<std::filesystem::path>& header_path = {});

}  // namespace pexa_commit::rebase

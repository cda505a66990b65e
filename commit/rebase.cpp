#include "commit/rebase.hpp"

#include <map>

#include "photo/reader.hpp"

namespace pexa_commit::rebase {

namespace {

// The ledger's operations, used throughout (this file is compiled on its own).
using namespace pexa_embed;
using namespace pexa_embed::ledger;
using pexa_core::err;
using pexa_embed::carried::Carried;

}  // namespace

pexa_core::Result<RebaseEnd, std::string> rebase_rereadings(Ledger& ledger, const pexa_store::scan::PhotoIndex& index,
                                                           const std::map<std::string, Rereading>& rereadings,
                                                           std::int64_t started_at_ms,
                                                           const std::function<bool()>& stop_asked) {
  using pexa_core::photo::TagState;
  for (const auto& [key, r] : rereadings) {
    if (stop_asked && stop_asked()) return RebaseEnd::Stopped;
    const auto row = index.find(key);
    if (row == index.end() || !row->second.meta.ok()) continue;
    if (std::holds_alternative<TagState::NotRead>(row->second.tag.arm) ||
        std::holds_alternative<TagState::Unreadable>(row->second.tag.arm))
      continue;
    auto failed = [&](const WriteFault& f) { return err(key + ": " + f.text()); };
    if (auto same = file_matches_sha256(r.path, r.sha256); !same) return failed(same.error());
    if (!r.rebase) continue;
    const std::string backup_key = r.scan_sha256 + "-" + r.sha256;
    if (auto kept = store_backup(ledger, backup_key, r.header); !kept) return failed(kept.error());
    if (auto same = file_matches_sha256(r.path, r.sha256); !same) return failed(same.error());
    LedgerRow rebased;
    rebased.photo = path_text(r.path);
    rebased.kind = RowKind::Rebased;
    rebased.before = rebased.after = Fingerprint{r.sha256, r.size, r.mtime_ms};
    rebased.scan_sha256 = r.scan_sha256;
    rebased.backup_key = backup_key;
    rebased.tag_origin = r.tag_origin;
    rebased.at_ms = started_at_ms;
    if (auto a = append_row(ledger, rebased); !a) return failed(a.error());
    pexa_photo::file_stamp::restamp_written(ledger.versions(), r.path, r.stamp, r.sha256);
  }
  return RebaseEnd::Done;
}

std::vector<BodyCount> body_counts(const pexa_store::scan::PhotoIndex& index) {
  std::map<std::string, BodyCount> bodies;
  for (const auto& [key, row] : index) {
    if (!row.meta.ok()) continue;
    auto [it, fresh] = bodies.try_emplace(row.meta->body, BodyCount{row.meta->body, row.meta->model, 0});
    if (it->second.photos < 4'294'967'295u) ++it->second.photos;
  }
  std::vector<BodyCount> out;
  for (auto& [body, count] : bodies) out.push_back(std::move(count));
  return out;
}

Carried first_header_carried(const Ledger* ledger, const Replay* replay, const std::optional<HeaderOrigin>& known,
                             const std::filesystem::path& photo, std::uint64_t size, std::int64_t mtime_ms,
                             const pexa_photo::header::HeaderRead& header, std::string_view prefix) {
  namespace h = pexa_photo::header;
  const auto* jpeg = std::get_if<h::Jpeg>(&header.arm);
  const auto* png = std::get_if<h::Png>(&header.arm);
  // Where the photo's first header is: known already, else what the ledger's replay says of the
  // file as found; without a replay the program's own writes cannot be told apart.
  HeaderOrigin origin;
  if (known) origin = *known;
  else if (replay && ledger) {
    const std::uint64_t length = jpeg ? jpeg->bytes.size() : png ? png->bytes.size() : 0;
    origin = original_header(*ledger, *replay, photo, size, mtime_ms,
                             jpeg ? std::optional<std::string>(jpeg->bytes) : std::nullopt, length);
  }
  if (origin.kind == HeaderOrigin::Kind::Kept) return carried_by_backup(origin.kept, prefix);
  const Carried own = pexa_scan::tag::carried_by_header(header, prefix);
  // Codes in a header that may be the program's own count as another code, never as subjects.
  if (origin.kind == HeaderOrigin::Kind::Unknown &&
      (own.kind == Carried::Kind::Codes || own.kind == Carried::Kind::AnotherCode))
    return {Carried::Kind::AnotherCode, {}};
  return own;
}

}  // namespace pexa_commit::rebase

namespace pexa_commit::rebase {

HeaderOrigin origin_of_rereading(const std::filesystem::path& scan_dir, const std::optional<TagOrigin>& origin) {
  if (!origin) return {HeaderOrigin::Kind::Own, {}};
  if (origin->unknown) return {};
  auto kept = open_backup(scan_dir, origin->backup_key.text());
  if (!kept) return {};
  return {HeaderOrigin::Kind::Kept, std::move(kept).value()};
}

std::optional<pexa_core::photo::TagState> tag_of_photo(const pexa_photo::PhotoReader& reader,
                                                       const pexa_scan::tag::TagContext& ctx,
                                                       const OriginSource& source, const std::filesystem::path& photo,
                                                       std::uint64_t size, std::int64_t mtime_ms,
                                                       pexa_core::photo::Container kind,
                                                       const std::optional<std::filesystem::path>& header_path) {
  if (!ctx.prefix) return pexa_core::photo::TagState::Untagged{};
  auto read = reader.read_header(header_path.value_or(photo), kind);
  if (!read) return std::nullopt;
  const Carried carried = first_header_carried(source.ledger, source.replay, source.known, photo, size, mtime_ms, *read,
                                               *ctx.prefix);
  if (carried.kind == Carried::Kind::Unreadable) return pexa_core::photo::TagState::Unreadable{};
  if (ctx.keep && (carried.kind == Carried::Kind::Codes || carried.kind == Carried::Kind::AnotherCode))
    return std::nullopt;
  return pexa_scan::tag::resolve(ctx, carried);
}

}  // namespace pexa_commit::rebase

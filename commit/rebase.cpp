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

Carried first_header_carried(const Ledger& ledger, const Replay* replay,
                             const std::optional<HeaderOrigin>& known, const std::filesystem::path& photo,
                             std::uint64_t size, std::int64_t mtime_ms, const HeaderRead& header,
                             std::string_view prefix) {
  const auto* jpeg = std::get_if<JpegHeader>(&header);
  const std::string& bytes = jpeg ? jpeg->bytes : std::get<PngFile>(header).bytes;
  HeaderOrigin origin;
  if (known) origin = *known;
  else if (replay)
    origin = original_header(ledger, *replay, photo, size, mtime_ms,
                             jpeg ? std::optional<std::string>(bytes) : std::nullopt, bytes.size());
  if (origin.kind == HeaderOrigin::Kind::Kept) return carried_by_backup(origin.kept, prefix);
  const Carried own = jpeg ? pexa_embed::carried::read_jpeg(bytes, prefix) : pexa_embed::carried::carried_by(bytes, prefix);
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
  auto kept = open_backup(scan_dir, origin->backup_key);
  if (!kept) return {};
  return {HeaderOrigin::Kind::Kept, std::move(kept).value()};
}

std::optional<pexa_core::photo::TagState> tag_of_photo(const pexa_photo::PhotoReader& reader,
                                                       const pexa_scan::tag::TagContext& ctx,
                                                       const OriginSource& source, const std::filesystem::path& photo,
                                                       std::uint64_t size, std::int64_t mtime_ms,
                                                       pexa_core::photo::Container kind,
                                                       const std::optional<std::filesystem::path>& header_path) {
  namespace header = pexa_photo::header;
  if (!ctx.prefix) return pexa_core::photo::TagState::Untagged{};
  auto read = reader.read_header(header_path.value_or(photo), kind);
  if (!read) return std::nullopt;
  const std::string_view prefix = *ctx.prefix;
  Carried carried;
  const auto* jpeg = std::get_if<header::Jpeg>(&read->arm);
  const auto* png = std::get_if<header::Png>(&read->arm);
  if ((jpeg || png) && source.ledger) {
    const HeaderRead h = jpeg ? HeaderRead{JpegHeader{jpeg->bytes}} : HeaderRead{PngFile{png->bytes}};
    carried = first_header_carried(*source.ledger, source.replay, source.known, photo, size, mtime_ms, h, prefix);
  } else {
    // Other containers carry their own first header unless the ledger keeps one for them.
    const HeaderOrigin origin = source.known.value_or(HeaderOrigin{HeaderOrigin::Kind::Own, {}});
    if (origin.kind == HeaderOrigin::Kind::Kept) carried = carried_by_backup(origin.kept, prefix);
    else {
      carried = pexa_scan::tag::carried_by_header(*read, prefix);
      if (origin.kind == HeaderOrigin::Kind::Unknown &&
          (carried.kind == Carried::Kind::Codes || carried.kind == Carried::Kind::AnotherCode))
        carried = {Carried::Kind::AnotherCode, {}};
    }
  }
  if (carried.kind == Carried::Kind::Unreadable) return pexa_core::photo::TagState::Unreadable{};
  if (ctx.keep && (carried.kind == Carried::Kind::Codes || carried.kind == Carried::Kind::AnotherCode))
    return std::nullopt;
  return pexa_scan::tag::resolve(ctx, carried);
}

}  // namespace pexa_commit::rebase

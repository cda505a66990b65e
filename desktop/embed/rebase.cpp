#include "desktop/embed/rebase.hpp"

#include <map>


namespace pexa_desktop::embed::ledger {

namespace {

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

Carried first_header_carried(const Ledger& ledger, const std::optional<Replay>& replay,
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

}  // namespace pexa_desktop::embed::ledger

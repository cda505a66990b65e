#include "provider/upload.hpp"

#include <algorithm>
#include <unordered_set>

namespace pexa_provider {

AlbumPhotosPull AlbumPhotosPull::of(const JobRecord& job, std::int64_t album) {
  AlbumPhotosPull p;
  p.job = job;
  p.album = album;
  return p;
}

namespace upload {

Reading<CodeIdsPull> next_code_ids_page(CodeIdsPull p, const Provider& provider, const ProviderReply& reply) {
  if (p.finished) return p;
  return paging::step(std::move(p), provider.parse_code_ids(reply));
}

Reading<AlbumsPull> next_albums_page(AlbumsPull p, const Provider& provider, const ProviderReply& reply) {
  if (p.finished) return p;
  return paging::step(std::move(p), provider.parse_albums(reply));
}

Reading<AlbumPhotosPull> next_album_photos_page(AlbumPhotosPull p, const Provider& provider,
                                                const ProviderReply& reply) {
  if (p.finished) return p;
  auto read = provider.parse_album_photos(reply);
  if (!read) {
    if (!paging::ends_walk(read.error(), p.page)) return pexa_core::err(read.error());
    p.finished = true;
    return p;
  }
  const std::size_t count = read->rows.size();
  p.rows.insert(p.rows.end(), std::make_move_iterator(read->rows.begin()), std::make_move_iterator(read->rows.end()));
  if (!p.total) {
    p.total = read->total;
  } else if (*p.total != read->total) {
    p.total_changed = true;
  }
  if (count == 0) {
    p.finished = true;
    return p;
  }
  if (p.page >= album_page_ceiling(*p.total, p.limit)) return pexa_core::err(ProviderError{ErrorKind::TooManyPages, 0});
  p.page += 1;
  return p;
}

std::uint32_t album_page_ceiling(std::uint64_t total, std::uint32_t limit) {
  const std::uint64_t pages = total / std::max<std::uint32_t>(limit, 1) + (total % std::max<std::uint32_t>(limit, 1) != 0);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(pages + 1, kPageCeiling, kAlbumPageCeiling));
}

std::vector<AlbumRow> plan_albums(AlbumsPull p) {
  std::vector<AlbumRow> kept;
  std::unordered_set<std::int64_t> seen;
  for (AlbumRow& row : p.rows) {
    if (seen.insert(row.id).second) kept.push_back(std::move(row));
  }
  return kept;
}

PhotosReading plan_photos(AlbumPhotosPull p) {
  std::vector<PhotoRow> kept;
  std::unordered_set<std::string> seen;
  for (PhotoRow& row : p.rows) {
    if (seen.insert(row.id).second) kept.push_back(std::move(row));
  }
  if (p.total && !p.total_changed && kept.size() == *p.total) return PhotosSettled{std::move(kept)};
  return PhotosUnsettled{kept.size(), p.total.value_or(0)};
}

std::vector<std::string> scheme_fields(const UploadPlan& plan) {
  if (const auto* fields = std::get_if<pexa_core::album::FieldScheme>(&plan.scheme)) return fields->fields;
  return {};
}

ConfirmedUpload confirmed_section(const UploadPlan& plan) {
  ConfirmedUpload out;
  out.job = plan.job;
  out.scheme = scheme_fields(plan);
  out.one_album = plan.one_album;
  out.frames = plan.frames;
  out.raws = plan.raws;
  return out;
}

}  // namespace upload
}  // namespace pexa_provider

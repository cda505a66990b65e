#pragma once
// What the upload engine reads of the platform before it plans or sends: the job's password ids,
// its albums and each album's photos, walked by pagers; the finished walks turned into the lists the
// planners use; and the owned copy of a plan's upload section that the confirmed file stores.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "provider/confirm.hpp"
#include "provider/pull.hpp"

namespace pexa_provider {

using CodeIdsPull = RowsPull<PasswordEntry>;
using AlbumsPull = RowsPull<AlbumRow>;

// The photos of one album, with the total the platform reported for it.
struct AlbumPhotosPull {
  JobRecord job;
  std::int64_t album = 0;
  std::vector<PhotoRow> rows;
  std::uint32_t page = 1;
  std::uint32_t limit = kPageLimit;
  bool finished = false;
  std::optional<std::uint64_t> total;  // as the first page read reported it
  bool total_changed = false;          // a later page reported another total

  static AlbumPhotosPull of(const JobRecord& job, std::int64_t album);
};

// An album's photos when the listing adds up, else the counts that did not.
struct PhotosSettled {
  std::vector<PhotoRow> photos;  // each platform photo id once, in the order read
  friend bool operator==(const PhotosSettled&, const PhotosSettled&) = default;
};
struct PhotosUnsettled {
  std::uint64_t read = 0;   // distinct photo ids read
  std::uint64_t total = 0;  // as first reported, 0 when none was
  friend bool operator==(const PhotosUnsettled&, const PhotosUnsettled&) = default;
};
using PhotosReading = std::variant<PhotosSettled, PhotosUnsettled>;

namespace upload {

// The platform's own tool for uploading photos by hand.
inline constexpr std::string_view kManualUploadTool = "EasyUpload";

Reading<CodeIdsPull> next_code_ids_page(CodeIdsPull p, const Provider& provider, const ProviderReply& reply);
Reading<AlbumsPull> next_albums_page(AlbumsPull p, const Provider& provider, const ProviderReply& reply);
// An album's photos are walked as far as the total its first page reports needs, and one page
// more (the empty page that ends the walk): at least to the listings' page ceiling, at most to
// page `kAlbumPageCeiling`. A school's whole day in one album holds more photos than 199 pages.
inline constexpr std::uint32_t kAlbumPageCeiling = 2000;
std::uint32_t album_page_ceiling(std::uint64_t total, std::uint32_t limit);

Reading<AlbumPhotosPull> next_album_photos_page(AlbumPhotosPull p, const Provider& provider,
                                                const ProviderReply& reply);

// The job's albums, each id once (the first listing wins), in the order read.
std::vector<AlbumRow> plan_albums(AlbumsPull p);

// Settled when the walk read a total that never changed and exactly that many distinct photos.
PhotosReading plan_photos(AlbumPhotosPull p);

// An owned copy of the plan's upload section: job, the scheme's field names (none for one album),
// the one album, every frame and the raws.
ConfirmedUpload confirmed_section(const UploadPlan& plan);

// The plan's scheme's field names, none for one album: the section's scheme without the copy of
// its frames.
std::vector<std::string> scheme_fields(const UploadPlan& plan);

}  // namespace upload
}  // namespace pexa_provider

#pragma once
// upload/survey/: what a survey reads and works out: the platform reads and the survey's view of
// the platform, the files a frame sends and their digests, the file steps of the survey and the
// press, the comparison of each frame with the platform, one scheme's plan, the commit's reading
// as the upload takes it, what the engine keeps between surveys and the surveys' stops.
// Calls upload/albums/, upload/requests/, upload/ledger/ and upload/tasks/.
//
// The platform reads of a survey: the job's status, the account's storage, the job's passwords
// (the listing, then the ones on record the listing does not account for, read by id), and the
// photos of the albums the survey is about. Each read of a survey runs inside `watch_read`, which
// notes a failure's stop in the run record's halt slot; once the slot holds a stop no new album
// read starts, and the album read answers that stop.
//
// An album's photos are listed page by page, 100 to a page, first pages of every album before
// the rest; a listing that does not add up (its total changed, or the distinct photos read are
// not its total) is listed again, at most four listings in all, and then stops the job as an
// album that will not list. A job stop met while listing an album that may be gone leaves that
// album out instead.
//
// Threading: every read runs on the async runtime inside the survey's task; the album reads fan
// out to at most the record's current concurrency. The requests go through the request layer.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <variant>
#include <vector>

#include "provider/provider.hpp"
#include "provider/upload.hpp"
#include "upload/requests/requests.hpp"
#include "upload/ledger/run_record.hpp"
#include "upload/survey/survey_bar.hpp"

namespace pexa_upload::engine {

using AlbumPhotos = std::map<std::int64_t, std::vector<pexa_provider::PhotoRow>>;

// What a read's requests need.
struct ReadContext {
  Requests& requests;
  const pexa_provider::Provider& provider;
  pexa_provider::JobRecord job;
};

// Awaits the read; a failure's stop is noted in the record's halt slot. The answer is the read's.
template <class T>
asio::awaitable<pexa_core::Result<T, Halt>> watch_read(RunRecord& record,
                                                       asio::awaitable<pexa_core::Result<T, Halt>> read) {
  auto answer = co_await std::move(read);
  if (!answer) halt_state(record, answer.error());
  co_return answer;
}

// The request gate of a survey's record: a request made once the survey's stop is asked answers
// that stop, and one made once a read of the record met a stop answers a copy of it, unsent, so
// that the reads still out end at their next request.
HaltCheck survey_gate(std::shared_ptr<RunRecord> record);

// One album page as settled: the paging state after it, not found (page 1), left out, or a stop.
struct NotFoundAlbum {
  friend bool operator==(const NotFoundAlbum&, const NotFoundAlbum&) = default;
};
struct LeftOut {
  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};
using PageCall = pexa_core::Result<std::variant<pexa_provider::AlbumPhotosPull, NotFoundAlbum>, Halt>;
using SettledPage = std::variant<pexa_provider::AlbumPhotosPull, NotFoundAlbum, LeftOut, Halt>;
SettledPage settle_album_page(const std::set<std::int64_t>& may_be_gone, SurveyBar* bar, std::int64_t album,
                              PageCall call);

// The next page of the album: one call with its retries, then the pager step.
asio::awaitable<PageCall> list_page(ReadContext ctx, pexa_provider::AlbumPhotosPull pull);

// The photos of `albums` (ascending in the answer); an album not found on its first page maps to
// no photos, one left out is absent.
asio::awaitable<pexa_core::Result<AlbumPhotos, Halt>> read_albums(std::shared_ptr<RunRecord> record,
                                                                  std::vector<std::int64_t> albums,
                                                                  std::set<std::int64_t> may_be_gone,
                                                                  ReadContext ctx, std::shared_ptr<SurveyBar> bar);

// The job's status byte: created 0, published 1, archived 2, any other 255. A job the platform
// does not know stops the job as not found.
asio::awaitable<pexa_core::Result<std::uint8_t, Halt>> read_job_status(ReadContext ctx);

// The account's storage.
asio::awaitable<pexa_core::Result<pexa_provider::QuotaRecord, Halt>> read_quota(ReadContext ctx, std::int64_t account);

// The job's passwords: the listing in page order, then each password on record (`planned`,
// password -> subject) that the listing does not account for, read by id and added when the
// platform still holds it active, of the photo type, for the same subject and job. The first read
// by id that fails (a 404 is no failure) is the answer; no read starts after it.
asio::awaitable<pexa_core::Result<std::vector<pexa_provider::PasswordEntry>, Halt>> read_passwords(
    ReadContext ctx, std::map<std::int64_t, std::int64_t> planned, std::uint32_t concurrency);

}  // namespace pexa_upload::engine

#pragma once
// One survey's view of the platform: the job's passwords, the account's storage, the job's
// albums (listed, named by the ledger, their names, those for everyone), every album's photos and
// the job's status. Made once and never changed after it is shared; a later survey that reuses
// or tops up a kept reading works on a deep copy. `read_provider` makes it: a fresh read reads
// the storage, the photos of every album and the files at once; a refresh takes the caller's
// fresh tables, reads the storage and only the albums the kept reading lacks; a reuse reads no
// storage and, normally, no album. The files are checked every time.
//
// Threading: the three reads run concurrently inside the survey's task and share the run record
// (its halt slot, concurrency and kept digests, each behind its own lock) and the survey bar.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "provider/codes.hpp"
#include "provider/jobs.hpp"
#include "upload/survey/survey_reads.hpp"

namespace pexa_upload::engine {

struct ProviderReading {
  std::vector<pexa_provider::PasswordEntry> passwords;
  pexa_provider::QuotaRecord room;
  std::map<std::int64_t, std::string> albums;
  std::set<std::int64_t> ledger_albums;
  std::map<std::int64_t, std::string> album_names;
  std::set<std::int64_t> everyone_albums;
  AlbumPhotos album_photos;
  std::uint8_t job_status = pexa_provider::kNoJobStatus;
  friend bool operator==(const ProviderReading&, const ProviderReading&) = default;
};

// The reading's listed albums by the platform's name key (the lowest id wins a key).
std::map<std::string, std::int64_t> album_ids_by_key(const ProviderReading& reading);

// How a reading came about: read now; a kept reading topped up (it still ages from the kept
// reading's instant); a kept reading reused as it was.
namespace reading_freshness {
struct Fresh {
  friend bool operator==(const Fresh&, const Fresh&) = default;
};
struct Since {
  std::int64_t at_ms = 0;  // monotonic
  friend bool operator==(const Since&, const Since&) = default;
};
struct Unchanged {
  friend bool operator==(const Unchanged&, const Unchanged&) = default;
};
}  // namespace reading_freshness
using ReadingFreshness = std::variant<reading_freshness::Fresh, reading_freshness::Since, reading_freshness::Unchanged>;

// What the caller has just read of the platform.
struct FreshInputs {
  std::vector<pexa_provider::PasswordEntry> passwords;
  std::uint8_t job_status = pexa_provider::kNoJobStatus;
  std::map<std::int64_t, std::string> albums;
  std::set<std::int64_t> ledger_albums;
  std::map<std::int64_t, std::string> album_names;
  std::set<std::int64_t> everyone_albums;
};

struct CachedReading {
  std::shared_ptr<const ProviderReading> reading;
  std::int64_t at_ms = 0;  // monotonic, when it was first read
};

struct ProviderRead {
  std::shared_ptr<const ProviderReading> reading;
  ReadingFreshness freshness;
};

// Puts each fresh album's photos in, replacing a list the album had.
void merge_album_photos(AlbumPhotos& album_photos, AlbumPhotos fresh);

// The caller gives a cached reading, or fresh inputs, or both.
struct ProviderReadInput {
  std::optional<FreshInputs> fresh;
  std::optional<CachedReading> cached;
  std::int64_t account = 0;
  std::set<std::string> frames;            // the files to check
  std::set<std::string> plan_album_names;  // the album names the upload would use
};
asio::awaitable<pexa_core::Result<ProviderRead, Halt>> read_provider(asio::any_io_executor blocking, ReadContext ctx,
                                                                     std::shared_ptr<RunRecord> record,
                                                                     ProviderReadInput input, ProgressSink progress);

}  // namespace pexa_upload::engine

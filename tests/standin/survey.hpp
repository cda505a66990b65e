#pragma once
// What a survey of a job's upload reads of the platform, as the stand-in plays it: the account's
// storage (GET {base}/accounts/{a}/quota), the job's status (GET {base}/jobs/{j}?fields=id|status;
// 404 when the job is gone), and each album's photos (GET {base}/jobs/{j}/galleries/{g}/photos,
// pages by "page" and "limit", the album's count in "x-total-count"). An album can be scripted to
// report another total on every page, to repeat a row on every page, or to answer 404. The
// job's albums themselves and its passwords are `Galleries` (uploads.hpp) and `Platform`'s.
//
// Threading: the routes answer on the stand-in's threads; every member takes the one lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

struct StandinPhoto {
  std::string id;
  std::string file_name;
  std::string type = "individual";
  std::optional<std::uint64_t> file_size;
  std::optional<std::uint32_t> file_crc;
};

// How an album's listing misbehaves.
struct AlbumScript {
  bool total_changes = false;  // every page reports a total one higher than the page before
  bool repeats = false;        // every page after the first repeats the previous page's last row
  bool missing = false;        // every page answers 404
};

class SurveyReads {
 public:
  SurveyReads(Standin& standin, std::int64_t job, std::int64_t account, std::string base = "/v4");

  void set_quota(std::uint64_t allowed, std::uint64_t used, bool unlimited = false);
  // None: the job answers 404.
  void set_status(std::optional<std::string> status);
  // The album's photos in listing order (served from now on).
  void set_photos(std::int64_t album, std::vector<StandinPhoto> photos);
  void script_album(std::int64_t album, AlbumScript script);
  // The listings of the album begun so far (requests for its page 1).
  int listings(std::int64_t album) const;
  // Requests for the album's pages so far.
  int pages(std::int64_t album) const;

 private:
  struct Album {
    std::vector<StandinPhoto> photos;
    AlbumScript script;
    int listings = 0;
    int pages = 0;
    std::uint64_t drift = 0;
  };
  Reply photos_page(std::int64_t album, const Request& r);

  Standin& standin_;
  std::string galleries_;
  mutable std::mutex lock_;
  std::map<std::int64_t, Album> albums_;
  std::string quota_ = R"({"allowed_byte":10000000000,"used_byte":0,"free_byte":10000000000,"unlimited_webspace":false})";
  std::optional<std::string> status_ = "published";
};

// The seeding routes of the stand-in program:
//   POST /_standin/survey {"job","account","status"|null,"quota":{"allowed","used"},
//                          "albums":[{"name","jobWide","photos":[{"id","file_name","type",
//                          "file_size","file_crc"}],"script":{"totalChanges","repeats","missing"}}]}
// makes the job's albums with their photos and answers {"albums":[ids]}. Given the uploads, an
// album the upload creates lists the uploads sent into it; "listingNoise":{"rate","seed"} makes
// each listing of such an album hold a row more that no upload made with that likelihood (as
// `AlbumPhotos::noise`; rate 0 ends it).
class Uploads;
class SurveySeeding {
 public:
  explicit SurveySeeding(Standin& standin, const Uploads* uploads = nullptr);
  ~SurveySeeding();
  // Every job's albums as they stand: job, album id, name.
  struct Album {
    std::int64_t job = 0;
    std::int64_t id = 0;
    std::string name;
  };
  std::vector<Album> albums() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pexa_standin

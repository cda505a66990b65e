#pragma once
// The platform's photo upload as the stand-in plays it: a multipart POST whose "file" part is
// stored by name, size and CRC-32 (what the platform reports back as a photo's file size and
// file CRC) with the text fields beside it, answered with a fresh photo id; and the replacement of
// a stored photo's file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

// A CRC-32 as the platform writes it: 8 lower-case hex digits.
std::string crc_text(std::uint32_t crc);
// A page parameter of a listing ("page", "limit"): its decimal value, at least 1, or `otherwise`
// when it is absent or not a number of at most 9 digits.
std::uint64_t page_param(const Request& r, std::string_view name, std::uint64_t otherwise);

struct StoredUpload {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  // The file's bytes (empty when they are not kept), shared: a listing copies its rows, and a
  // day's photos are hundreds of megabytes. A replacement brings new bytes, never changes these.
  std::shared_ptr<const std::string> content = std::make_shared<const std::string>();
  std::map<std::string, std::string> fields;
};

// How many requests of a family are being answered at once, and the most there ever were.
class Gauge {
 public:
  class Held {
   public:
    explicit Held(Gauge& gauge);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Gauge& gauge_;
  };
  int most() const;

 private:
  mutable std::mutex mutex_;
  int now_ = 0;
  int most_ = 0;
};

class Uploads {
 public:
  // Installs POST `path` (the API base's path when the base is not production), and for each
  // photo it stores POST `path`/photos/{id}, which replaces the photo's file and keeps the rest.
  Uploads(Standin& standin, std::string path = "/v4");
  // Each of these is gone only once the last request it answered has let go of its lock, so that
  // a test that reads nothing of it after its run still ends after every request that touched it.
  ~Uploads();
  std::vector<StoredUpload> stored() const;
  // The uploads whose "gallery_id" is `album`, by id: `count` of them from the `from`-th, and how
  // many the album holds in all.
  struct Page {
    std::vector<StoredUpload> rows;
    std::size_t total = 0;
  };
  Page album_page(const std::string& album, std::size_t from, std::size_t count) const;
  bool has(const std::string& id) const;
  // The photo deleted as the platform's web app would: no listing shows it any more, and it can
  // no longer be filed. Whether there was such a photo.
  bool remove(const std::string& id);
  const Gauge& gauge() const { return gauge_; }
  // How long each upload is held open before it is answered (counted in the gauge).
  void hold_each(std::chrono::milliseconds hold) { hold_ = hold; }
  // Whether each upload's bytes are kept (off for runs of many large photos: name, size and
  // CRC-32 are kept all the same).
  void keep_content(bool keep) { keep_content_ = keep; }

 private:
  Reply replace(const Request& r, const std::string& id);

  // The position of the upload with this id in `stored_`, or its size where there is none.
  std::size_t position_locked(const std::string& id) const;

  mutable std::mutex mutex_;
  std::atomic<std::chrono::milliseconds> hold_{std::chrono::milliseconds{0}};
  std::atomic<bool> keep_content_{true};
  // In the order they were made, which is the order of their ids (fixed-width, counting up).
  std::vector<StoredUpload> stored_;
  // The ids of each album's uploads, in the same order: a listing's page is found without going
  // through every upload.
  std::map<std::string, std::vector<std::string>> album_ids_;
  std::size_t made_ = 0;  // photo ids handed out, deleted ones too
  Gauge gauge_;
};

// One job's albums ("galleries"): the listing, one album by id, and the create, which cleans the
// name as the platform does ("/" and "\" made "-", at most 120 characters).
class Galleries {
 public:
  // Album ids count up from `first`.
  Galleries(Standin& standin, std::int64_t job, std::string base = "/v4", std::int64_t first = 100);
  // An album already there.
  std::int64_t add(std::string name, bool job_wide = false);
  std::vector<std::pair<std::int64_t, std::string>> albums() const;
  bool job_wide(std::int64_t id) const;
  // Called with each album's id as it is made, before it is answered.
  void on_added(std::function<void(std::int64_t)> added);
  // Told of every album the create makes (not of those added here), after it is listed.
  void on_create(std::function<void(std::int64_t)> created);

 private:
  void serve(std::int64_t id);
  Standin& standin_;
  std::string path_;
  std::int64_t first_;
  std::function<void(std::int64_t)> added_;
  mutable std::mutex mutex_;
  std::function<void(std::int64_t)> created_;
  std::vector<std::pair<std::int64_t, std::string>> albums_;
  std::vector<bool> job_wide_;
};

// The photos of a job's albums, listed by id in pages ("limit", "page") with their count in
// "x-total-count": the uploads whose "gallery_id" names the album and the photos added here.
// An album not given here is answered 404.
class AlbumPhotos {
 public:
  AlbumPhotos(Standin& standin, const Uploads& uploads, std::int64_t job, std::vector<std::int64_t> albums,
              std::string base = "/v4");
  ~AlbumPhotos();
  // A photo already in the album.
  void add(std::int64_t album, std::string id, std::string name, std::uint64_t size, std::uint32_t crc);
  // The count the album's pages report is off by `delta` (the pages never add up).
  void misreport(std::int64_t album, std::int64_t delta);
  // Each listing of an album (from its page 1 on) holds, with likelihood `rate`, one row more that
  // no upload made, fresh each time, so no two noisy listings agree with each other or with a
  // true one; drawn from `seed`. At 0 the listings agree again.
  void noise(double rate, std::uint64_t seed);

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::vector<StoredUpload>> added_;
  std::map<std::int64_t, std::int64_t> off_;
  double noise_ = 0;
  std::mt19937_64 random_{1};
  std::uint64_t phantoms_ = 0;
  std::map<std::int64_t, std::string> phantom_;  // album -> the extra row of its current listing
};

// The photos filed under passwords: POST files a listed upload's photo id (404 for a password not
// given here; 500 "Photos not found" for a photo id nobody uploaded), GET lists at most
// "limit" of them (all without one) with their whole count in "x-total-count".
class Passwords {
 public:
  Passwords(Standin& standin, const Uploads& uploads, std::vector<std::int64_t> passwords, std::string base = "/v4");
  ~Passwords();
  std::vector<std::string> photos(std::int64_t password) const;
  // Every password's filed photos, by password.
  std::map<std::int64_t, std::vector<std::string>> filed() const;
  // Files a photo id as the platform's web app would, without an upload behind it.
  void file(std::int64_t password, std::string photo);

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::vector<std::string>> filed_;
  // The same ids as a set, so that a filing finds the ones already there without a scan.
  std::map<std::int64_t, std::set<std::string>> filed_ids_;
};

}  // namespace pexa_standin

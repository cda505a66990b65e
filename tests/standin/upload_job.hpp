#pragma once
// Jobs uploaded from start to end against the stand-in: for each job the account's storage and
// the job's status, its albums (listed, read, made), each album's photos as the uploads filed
// them (pages by "page" and "limit", the count in "x-total-count"), and the photos filed under
// the job's passwords; one photo upload route for them all. What the model holds can be read
// back whole (`state`), so a test can check that every photo landed once, in its album, under
// its passwords, and that no album was made twice.
//
// A job's listings can be made to disagree: a noisy listing of an album holds one row more that
// no upload made, fresh each time, so no two noisy listings agree with each other or with a
// true one. At rate 1 an album's listings never agree.
//
// `SeededFaults` picks faults for the platform's requests from a seed, so a run of faults can
// be played again: a 429 with a Retry-After, a run of 503s on one route, a dropped connection,
// a reply lost after the request was acted on.
//
// Threading: the routes answer on the stand-in's threads; each class keeps its state behind one
// lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/standin/standin.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/uploads.hpp"

namespace pexa_standin {

struct UploadJobSeed {
  std::int64_t job = 0;
  std::int64_t account = 0;
  std::optional<std::string> status = "created";
  std::uint64_t allowed = 100'000'000'000;
  std::uint64_t used = 0;
  std::vector<std::int64_t> passwords;
  // Albums the job has already: (name, for everyone).
  std::vector<std::pair<std::string, bool>> albums;
};

class UploadJobs {
 public:
  // `uploads` is the program's one photo upload route, shared with the survey's jobs.
  UploadJobs(Standin& standin, Uploads& uploads, std::string base = "/v4");
  ~UploadJobs();
  UploadJobs(const UploadJobs&) = delete;
  UploadJobs& operator=(const UploadJobs&) = delete;

  // Seeds a job (once per job); answers the ids of the albums it starts with.
  std::vector<std::int64_t> add_job(const UploadJobSeed& seed);
  // Each listing of the job's albums is noisy with this likelihood (0 to 1).
  void set_listing_noise(std::int64_t job, double rate, std::uint64_t seed = 1);
  Uploads& uploads() { return uploads_; }

  // The job as the model holds it, as JSON: {"albums":[{"id","name","jobWide","photos":[{"id",
  // "file_name","file_size","file_crc","type"}]}],"passwords":{"ID":[photo ids]},"uploads":N}
  // ("uploads": every upload stored, of every job).
  std::string state(std::int64_t job) const;

 private:
  struct Job;
  Standin& standin_;
  std::string base_;
  Uploads& uploads_;
  mutable std::mutex lock_;
  std::map<std::int64_t, std::shared_ptr<Job>> jobs_;
};

struct FaultRule {
  std::string method;
  std::string prefix;  // of the path; the stand-in's own routes are never faulted
  double rate = 0;
  // Among "429", "5xx", "drop", "lose-reply", picked evenly.
  std::vector<std::string> kinds;
  int run = 3;          // 503s in a row on the route, for "5xx"
  int retry_after = 1;  // seconds, for "429"
};

class SeededFaults {
 public:
  // At most `most` faults are started (a run of 503s counts once).
  SeededFaults(std::uint64_t seed, std::vector<FaultRule> rules, int most);
  // The fault for a request, or none.
  std::optional<Step> pick(const Request& r);
  int given() const;
  // The faults started so far, by kind.
  std::map<std::string, int> given_kinds() const;

 private:
  mutable std::mutex lock_;
  std::mt19937_64 random_;
  std::vector<FaultRule> rules_;
  int most_ = 0;
  int given_ = 0;
  std::map<std::string, int> runs_;  // route -> 503s still to answer
  std::map<std::string, int> kinds_;
};

// The stand-in program's routes over `jobs` and the faults:
//   POST /_standin/upload-job {"job","account","status","quota":{"allowed","used"},"passwords":[..],
//                              "albums":[{"name","jobWide"}],"keepBytes"} -> {"albums":[ids]}
//   GET  /_standin/upload-state?job=J    `UploadJobs::state`
//   POST /_standin/listings  {"job","rate","seed"}
//   POST /_standin/faults    {"seed","most","rules":[{"method","prefix","rate","kinds","run",
//                             "retryAfter"}]}; an empty body ends the faults
//   GET  /_standin/faults    {"given","kinds":{"429"|"5xx"|"drop"|"lose-reply": N}}
//   POST /_standin/pace      {"pieceWaitUs"}: each 4 KiB of an upload's body waits that long
//   GET  /_standin/receiving {"bodies"}: uploads' bodies being read now
class UploadRoutes {
 public:
  UploadRoutes(Standin& standin, Uploads& uploads);
  ~UploadRoutes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pexa_standin

#include "tests/standin/survey.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "tests/standin/uploads.hpp"

namespace pexa_standin {

namespace {

using nlohmann::json;

json row(const StandinPhoto& p) {
  json r = {{"id", p.id}, {"file_name", p.file_name}, {"type", p.type}};
  r["file_size"] = p.file_size ? json(*p.file_size) : json(nullptr);
  r["file_crc"] = p.file_crc ? json(crc_text(*p.file_crc)) : json(nullptr);
  return r;
}

}  // namespace

SurveyReads::SurveyReads(Standin& standin, std::int64_t job, std::int64_t account, std::string base)
    : standin_(standin), galleries_(base + "/jobs/" + std::to_string(job) + "/galleries/") {
  standin_.on("GET", base + "/accounts/" + std::to_string(account) + "/quota", [this](const Request&) {
    std::lock_guard hold(lock_);
    return Reply::json(200, quota_);
  });
  standin_.on("GET", base + "/jobs/" + std::to_string(job), [this, job](const Request&) {
    std::lock_guard hold(lock_);
    if (!status_) return Reply::json(404, R"({"message":"not found"})");
    return Reply::json(200, json{{"id", job}, {"status", *status_}}.dump());
  });
}

void SurveyReads::set_quota(std::uint64_t allowed, std::uint64_t used, bool unlimited) {
  std::lock_guard hold(lock_);
  quota_ = json{{"allowed_byte", allowed},
                {"used_byte", used},
                {"free_byte", allowed > used ? allowed - used : 0},
                {"unlimited_webspace", unlimited}}
               .dump();
}

void SurveyReads::set_status(std::optional<std::string> status) {
  std::lock_guard hold(lock_);
  status_ = std::move(status);
}

void SurveyReads::set_photos(std::int64_t album, std::vector<StandinPhoto> photos) {
  {
    std::lock_guard hold(lock_);
    albums_[album].photos = std::move(photos);
  }
  standin_.on("GET", galleries_ + std::to_string(album) + "/photos",
              [this, album](const Request& r) { return photos_page(album, r); });
}

void SurveyReads::script_album(std::int64_t album, AlbumScript script) {
  bool serve = false;
  {
    std::lock_guard hold(lock_);
    serve = !albums_.contains(album);
    albums_[album].script = script;
  }
  if (serve) set_photos(album, {});
}

int SurveyReads::listings(std::int64_t album) const {
  std::lock_guard hold(lock_);
  auto a = albums_.find(album);
  return a == albums_.end() ? 0 : a->second.listings;
}

int SurveyReads::pages(std::int64_t album) const {
  std::lock_guard hold(lock_);
  auto a = albums_.find(album);
  return a == albums_.end() ? 0 : a->second.pages;
}

Reply SurveyReads::photos_page(std::int64_t album, const Request& r) {
  std::lock_guard hold(lock_);
  auto& a = albums_[album];
  const std::uint64_t page = page_param(r, "page", 1);
  const std::uint64_t limit = page_param(r, "limit", 100);
  ++a.pages;
  if (page == 1) ++a.listings;
  if (a.script.missing) return Reply::json(404, R"({"message":"not found"})");
  json rows = json::array();
  const std::uint64_t from = (page - 1) * limit;
  if (a.script.repeats && page > 1 && from < a.photos.size()) rows.push_back(row(a.photos[from - 1]));
  for (std::uint64_t i = from; i < a.photos.size() && i < from + limit; ++i) rows.push_back(row(a.photos[i]));
  std::uint64_t total = a.photos.size();
  if (a.script.total_changes) total += ++a.drift;
  return Reply::json(200, rows.dump()).header("x-total-count", std::to_string(total));
}

struct SurveySeeding::Impl {
  Impl(Standin& s, const Uploads* u) : standin(s), uploads(u) {}
  Standin& standin;
  const Uploads* uploads;
  mutable std::mutex lock;
  std::map<std::int64_t, std::unique_ptr<Galleries>> galleries;
  std::map<std::int64_t, std::unique_ptr<SurveyReads>> reads;
  // The listings of the albums the upload created; their own lock, as they are made while an
  // album create is answered.
  std::mutex created_lock;
  std::vector<std::pair<std::int64_t, std::unique_ptr<AlbumPhotos>>> created;  // by job
  std::map<std::int64_t, std::pair<double, std::uint64_t>> noise;               // job -> rate, seed
};

SurveySeeding::SurveySeeding(Standin& standin, const Uploads* uploads)
    : impl_(std::make_unique<Impl>(standin, uploads)) {
  standin.on("POST", "/_standin/survey", [impl = impl_.get()](const Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("job") || !j["job"].is_number_integer() || !j.contains("account") ||
        !j["account"].is_number_integer())
      return Reply::json(400, R"({"error":"job and account"})");
    const auto job = j["job"].get<std::int64_t>();
    std::lock_guard hold(impl->lock);
    auto& reads = impl->reads[job];
    if (!reads) reads = std::make_unique<SurveyReads>(impl->standin, job, j["account"].get<std::int64_t>());
    auto& galleries = impl->galleries[job];
    if (!galleries) {
      galleries = std::make_unique<Galleries>(impl->standin, job);
      if (impl->uploads)
        galleries->on_create([impl, job](std::int64_t album) {
          auto listing = std::make_unique<AlbumPhotos>(impl->standin, *impl->uploads, job, std::vector{album});
          std::lock_guard made(impl->created_lock);
          if (auto n = impl->noise.find(job); n != impl->noise.end()) listing->noise(n->second.first, n->second.second + album);
          impl->created.emplace_back(job, std::move(listing));
        });
    }
    if (j.contains("status")) reads->set_status(j["status"].is_string() ? std::optional(j["status"].get<std::string>())
                                                                        : std::nullopt);
    if (j.contains("quota") && j["quota"].is_object())
      reads->set_quota(j["quota"].value("allowed", std::uint64_t{0}), j["quota"].value("used", std::uint64_t{0}));
    if (j.contains("listingNoise") && j["listingNoise"].is_object()) {
      const double rate = j["listingNoise"].value("rate", 0.0);
      const auto seed = j["listingNoise"].value("seed", std::uint64_t{1});
      std::lock_guard made(impl->created_lock);
      impl->noise[job] = {rate, seed};
      for (auto& [of, listing] : impl->created)
        if (of == job) listing->noise(rate, seed);
    }
    json ids = json::array();
    for (const auto& a : j.value("albums", json::array())) {
      const auto id = galleries->add(a.value("name", std::string()), a.value("jobWide", false));
      std::vector<StandinPhoto> photos;
      for (const auto& p : a.value("photos", json::array())) {
        StandinPhoto photo{p.value("id", std::string()), p.value("file_name", std::string()),
                           p.value("type", std::string("individual")), std::nullopt, std::nullopt};
        if (p.contains("file_size") && p["file_size"].is_number_unsigned()) photo.file_size = p["file_size"].get<std::uint64_t>();
        if (p.contains("file_crc") && p["file_crc"].is_number_unsigned()) photo.file_crc = p["file_crc"].get<std::uint32_t>();
        photos.push_back(std::move(photo));
      }
      reads->set_photos(id, std::move(photos));
      if (a.contains("script") && a["script"].is_object()) {
        const auto& s = a["script"];
        reads->script_album(id, AlbumScript{s.value("totalChanges", false), s.value("repeats", false),
                                            s.value("missing", false)});
      }
      ids.push_back(id);
    }
    return Reply::json(200, json{{"albums", ids}}.dump());
  });
}

SurveySeeding::~SurveySeeding() = default;

std::vector<SurveySeeding::Album> SurveySeeding::albums() const {
  std::lock_guard hold(impl_->lock);
  std::vector<Album> out;
  for (const auto& [job, galleries] : impl_->galleries)
    for (auto& [id, name] : galleries->albums()) out.push_back({job, id, std::move(name)});
  return out;
}

}  // namespace pexa_standin

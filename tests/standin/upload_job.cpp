#include "tests/standin/upload_job.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace pexa_standin {

namespace {

using nlohmann::json;

json photo_row(const StoredUpload& u) {
  auto type = u.fields.find("type");
  return {{"id", u.id},
          {"file_name", u.name},
          {"file_size", u.size},
          {"file_crc", crc_text(u.crc)},
          {"type", type == u.fields.end() ? std::string("individual") : type->second}};
}

}  // namespace

struct UploadJobs::Job {
  std::unique_ptr<SurveyReads> reads;  // the storage and the status only
  std::unique_ptr<Galleries> galleries;
  std::unique_ptr<Passwords> passwords;
  std::vector<std::int64_t> password_ids;
  std::mutex noise_lock;
  double noise = 0;
  std::mt19937_64 random{1};
  std::uint64_t phantoms = 0;
  std::map<std::int64_t, std::string> phantom;  // album -> the extra row of its current listing
};

UploadJobs::UploadJobs(Standin& standin, Uploads& uploads, std::string base)
    : standin_(standin), base_(std::move(base)), uploads_(uploads) {}

UploadJobs::~UploadJobs() = default;

std::vector<std::int64_t> UploadJobs::add_job(const UploadJobSeed& seed) {
  auto job = std::make_shared<Job>();
  {
    std::lock_guard hold(lock_);
    if (jobs_.contains(seed.job)) return {};
    jobs_[seed.job] = job;
  }
  job->reads = std::make_unique<SurveyReads>(standin_, seed.job, seed.account, base_);
  job->reads->set_status(seed.status);
  job->reads->set_quota(seed.allowed, seed.used);
  job->password_ids = seed.passwords;
  job->passwords = std::make_unique<Passwords>(standin_, uploads_, seed.passwords, base_);
  // Album ids of different jobs never meet.
  job->galleries = std::make_unique<Galleries>(standin_, seed.job, base_, 1000 * (seed.job % 1'000'000) + 1);
  const std::string albums = base_ + "/jobs/" + std::to_string(seed.job) + "/galleries/";
  job->galleries->on_added([this, job = job.get(), albums](std::int64_t album) {
    standin_.on("GET", albums + std::to_string(album) + "/photos", [this, job, album](const Request& r) {
      const std::uint64_t page = page_param(r, "page", 1);
      const std::uint64_t limit = page_param(r, "limit", 100);
      const auto rows = uploads_.album_page(std::to_string(album), (page - 1) * limit, limit);
      json out = json::array();
      for (const auto& row : rows.rows) out.push_back(photo_row(row));
      std::uint64_t total = rows.total;
      std::lock_guard hold(job->noise_lock);
      if (page == 1) {
        if (job->noise > 0 && std::uniform_real_distribution<double>(0, 1)(job->random) < job->noise) {
          char id[40];
          std::snprintf(id, sizeof id, "ffffffff-ffff-4fff-8fff-%012llx", static_cast<unsigned long long>(++job->phantoms));
          job->phantom[album] = id;
        } else {
          job->phantom.erase(album);
        }
      }
      if (auto extra = job->phantom.find(album); extra != job->phantom.end()) {
        ++total;
        // It sorts after every upload: it stands on the last page.
        if (rows.total < page * limit && rows.total + 1 > (page - 1) * limit)
          out.push_back({{"id", extra->second}, {"file_name", "unlisted-" + extra->second.substr(24) + ".jpg"},
                         {"file_size", 1}, {"file_crc", "00000000"}, {"type", "individual"}});
      }
      return Reply::json(200, out.dump()).header("x-total-count", std::to_string(total));
    });
  });
  std::vector<std::int64_t> ids;
  for (const auto& [name, job_wide] : seed.albums) ids.push_back(job->galleries->add(name, job_wide));
  return ids;
}

void UploadJobs::set_listing_noise(std::int64_t job, double rate, std::uint64_t seed) {
  std::shared_ptr<Job> found;
  {
    std::lock_guard hold(lock_);
    auto it = jobs_.find(job);
    if (it == jobs_.end()) return;
    found = it->second;
  }
  std::lock_guard hold(found->noise_lock);
  found->noise = rate;
  found->random.seed(seed);
}

std::string UploadJobs::state(std::int64_t job) const {
  std::shared_ptr<Job> found;
  {
    std::lock_guard hold(lock_);
    auto it = jobs_.find(job);
    if (it == jobs_.end()) return "null";
    found = it->second;
  }
  json albums = json::array();
  for (const auto& [id, name] : found->galleries->albums()) {
    json photos = json::array();
    for (const auto& u : uploads_.album_page(std::to_string(id), 0, std::numeric_limits<std::size_t>::max()).rows)
      photos.push_back(photo_row(u));
    albums.push_back({{"id", id}, {"name", name}, {"jobWide", found->galleries->job_wide(id)}, {"photos", photos}});
  }
  json passwords = json::object();
  for (std::int64_t p : found->password_ids) passwords[std::to_string(p)] = found->passwords->photos(p);
  return json{{"albums", albums}, {"passwords", passwords}, {"uploads", uploads_.stored().size()}}.dump();
}

SeededFaults::SeededFaults(std::uint64_t seed, std::vector<FaultRule> rules, int most)
    : random_(seed), rules_(std::move(rules)), most_(most) {}

std::optional<Step> SeededFaults::pick(const Request& r) {
  if (r.path.rfind("/_standin/", 0) == 0) return std::nullopt;
  const std::string route = r.method + " " + r.path;
  std::lock_guard hold(lock_);
  if (auto run = runs_.find(route); run != runs_.end() && run->second > 0) {
    --run->second;
    return Step::answer(Reply::json(503, R"({"message":"unavailable"})"));
  }
  if (given_ >= most_) return std::nullopt;
  for (const auto& rule : rules_) {
    if (rule.kinds.empty() || rule.method != r.method || r.path.rfind(rule.prefix, 0) != 0) continue;
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= rule.rate) continue;
    const std::string& kind = rule.kinds[std::uniform_int_distribution<std::size_t>(0, rule.kinds.size() - 1)(random_)];
    ++given_;
    if (kind == "429" || kind == "5xx" || kind == "drop" || kind == "lose-reply") ++kinds_[kind];
    if (kind == "429")
      return Step::answer(Reply::json(429, R"({"message":"slow down"})").retry_after(std::to_string(rule.retry_after)));
    if (kind == "5xx") {
      runs_[route] = std::max(rule.run, 1) - 1;
      return Step::answer(Reply::json(503, R"({"message":"unavailable"})"));
    }
    if (kind == "drop") return Step::drop();
    if (kind == "lose-reply") return Step::lose_reply();
    --given_;
  }
  return std::nullopt;
}

int SeededFaults::given() const {
  std::lock_guard hold(lock_);
  return given_;
}

std::map<std::string, int> SeededFaults::given_kinds() const {
  std::lock_guard hold(lock_);
  return kinds_;
}

struct UploadRoutes::Impl {
  Impl(Standin& s, Uploads& uploads) : standin(s), jobs(s, uploads) {}
  Standin& standin;
  UploadJobs jobs;
  std::shared_ptr<SeededFaults> faults;
};

UploadRoutes::UploadRoutes(Standin& standin, Uploads& uploads) : impl_(std::make_unique<Impl>(standin, uploads)) {
  Impl* impl = impl_.get();
  standin.on("POST", "/_standin/upload-job", [impl](const Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("job") || !j["job"].is_number_integer() || !j.contains("account") ||
        !j["account"].is_number_integer())
      return Reply::json(400, R"({"error":"job and account"})");
    UploadJobSeed seed;
    seed.job = j["job"].get<std::int64_t>();
    seed.account = j["account"].get<std::int64_t>();
    if (j.contains("status")) seed.status = j["status"].is_string() ? std::optional(j["status"].get<std::string>()) : std::nullopt;
    if (j.contains("quota") && j["quota"].is_object()) {
      seed.allowed = j["quota"].value("allowed", seed.allowed);
      seed.used = j["quota"].value("used", seed.used);
    }
    for (const auto& p : j.value("passwords", json::array()))
      if (p.is_number_integer()) seed.passwords.push_back(p.get<std::int64_t>());
    for (const auto& a : j.value("albums", json::array()))
      if (a.is_object()) seed.albums.emplace_back(a.value("name", std::string()), a.value("jobWide", false));
    if (!j.value("keepBytes", true)) {
      impl->jobs.uploads().keep_content(false);
      impl->standin.keep_bodies(false);
    }
    return Reply::json(200, json{{"albums", impl->jobs.add_job(seed)}}.dump());
  });
  standin.on("GET", "/_standin/upload-state", [impl](const Request& r) {
    const auto job = r.param("job");
    if (!job || job->empty() || job->size() > 18 || !std::all_of(job->begin(), job->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Reply::json(400, R"({"error":"job"})");
    return Reply::json(200, impl->jobs.state(std::stoll(*job)));
  });
  standin.on("POST", "/_standin/listings", [impl](const Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("job") || !j["job"].is_number_integer()) return Reply::json(400, R"({"error":"job"})");
    impl->jobs.set_listing_noise(j["job"].get<std::int64_t>(), j.value("rate", 0.0), j.value("seed", std::uint64_t{1}));
    return Reply::json(200, "{}");
  });
  standin.on("POST", "/_standin/faults", [impl](const Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object()) {
      impl->faults.reset();
      impl->standin.inject(nullptr);
      return Reply::json(200, "{}");
    }
    std::vector<FaultRule> rules;
    for (const auto& x : j.value("rules", json::array())) {
      if (!x.is_object()) continue;
      FaultRule rule;
      rule.method = x.value("method", std::string("GET"));
      rule.prefix = x.value("prefix", std::string("/"));
      rule.rate = x.value("rate", 0.0);
      rule.kinds = x.value("kinds", std::vector<std::string>{});
      rule.run = x.value("run", 3);
      rule.retry_after = x.value("retryAfter", 1);
      rules.push_back(std::move(rule));
    }
    auto faults = std::make_shared<SeededFaults>(j.value("seed", std::uint64_t{1}), std::move(rules), j.value("most", 1'000'000));
    impl->faults = faults;
    impl->standin.inject([faults](const Request& req) { return faults->pick(req); });
    return Reply::json(200, "{}");
  });
  standin.on("GET", "/_standin/faults", [impl](const Request&) {
    json kinds = json::object();
    if (impl->faults)
      for (const auto& [kind, n] : impl->faults->given_kinds()) kinds[kind] = n;
    return Reply::json(200, json{{"given", impl->faults ? impl->faults->given() : 0}, {"kinds", kinds}}.dump());
  });
  standin.on("POST", "/_standin/pace", [impl](const Request& r) {
    const json j = json::parse(r.body, nullptr, false);
    if (!j.is_object()) return Reply::json(400, R"({"error":"pieceWaitUs"})");
    impl->standin.pace_bodies(std::chrono::microseconds(j.value("pieceWaitUs", 0)));
    return Reply::json(200, "{}");
  });
  standin.on("GET", "/_standin/receiving", [impl](const Request&) {
    return Reply::json(200, json{{"bodies", impl->standin.receiving()}}.dump());
  });
}

UploadRoutes::~UploadRoutes() = default;

}  // namespace pexa_standin

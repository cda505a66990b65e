#include "tests/standin/uploads.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

namespace pexa_standin {

Uploads::Uploads(Standin& standin, std::string path) {
  standin.on("POST", std::move(path), [this](const Request& r) {
    Gauge::Held in_flight(gauge_);
    std::this_thread::sleep_for(hold_.load());
    StoredUpload u;
    bool has_file = false;
    for (const auto& p : r.parts) {
      if (p.name != "file") {
        u.fields[p.name] = p.content;
        continue;
      }
      has_file = true;
      u.name = p.file_name;
      u.content = p.content;
      u.size = p.content.size();
      u.crc = static_cast<std::uint32_t>(
          crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(p.content.data()), p.content.size()));
    }
    if (!has_file) return Reply::json(422, R"({"message":"file missing"})");
    std::lock_guard lock(mutex_);
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", stored_.size() + 1);
    u.id = id;
    stored_.push_back(std::move(u));
    return Reply::json(201, std::string(R"({"resource_id":")") + id + "\"}");
  });
}

std::vector<StoredUpload> Uploads::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

}  // namespace pexa_standin

namespace pexa_standin {

namespace {

std::string cleaned(std::string name) {
  for (auto& c : name)
    if (c == '/' || c == '\\') c = '-';
  // At most 120 characters: count the bytes that start one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && ++chars > 120) return name.substr(0, i);
  return name;
}

nlohmann::json gallery(std::int64_t id, const std::string& name, bool job_wide) {
  return {{"id", id}, {"name", name}, {"job_wide", job_wide}};
}

}  // namespace

Gauge::Held::Held(Gauge& gauge) : gauge_(gauge) {
  std::lock_guard lock(gauge_.mutex_);
  gauge_.most_ = std::max(gauge_.most_, ++gauge_.now_);
}
Gauge::Held::~Held() {
  std::lock_guard lock(gauge_.mutex_);
  --gauge_.now_;
}
int Gauge::most() const {
  std::lock_guard lock(mutex_);
  return most_;
}

bool Uploads::has(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(stored_.begin(), stored_.end(), [&](const StoredUpload& u) { return u.id == id; });
}

Galleries::Galleries(Standin& standin, std::int64_t job, std::string base)
    : standin_(standin), path_(base + "/jobs/" + std::to_string(job) + "/galleries") {
  standin_.on("GET", path_, [this](const Request& r) {
    nlohmann::json rows = nlohmann::json::array();
    if (r.param("page").value_or("1") == "1") {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < albums_.size(); ++i)
        rows.push_back(gallery(albums_[i].first, albums_[i].second, job_wide_[i]));
    }
    return Reply::json(200, rows.dump());
  });
  standin_.on("POST", path_, [this](const Request& r) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
      return Reply::json(422, R"({"message":"name missing"})");
    const std::int64_t id = add(cleaned(body["name"].get<std::string>()));
    return Reply::json(201, nlohmann::json{{"resource_id", id}}.dump());
  });
}

std::int64_t Galleries::add(std::string name, bool job_wide) {
  std::int64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = 100 + static_cast<std::int64_t>(albums_.size());
    albums_.emplace_back(id, std::move(name));
    job_wide_.push_back(job_wide);
  }
  serve(id);
  return id;
}

void Galleries::serve(std::int64_t id) {
  standin_.on("GET", path_ + "/" + std::to_string(id), [this, id](const Request&) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < albums_.size(); ++i)
      if (albums_[i].first == id) return Reply::json(200, gallery(id, albums_[i].second, job_wide_[i]).dump());
    return Reply::json(404, R"({"message":"not found"})");
  });
}

std::vector<std::pair<std::int64_t, std::string>> Galleries::albums() const {
  std::lock_guard lock(mutex_);
  return albums_;
}

Passwords::Passwords(Standin& standin, const Uploads& uploads, std::vector<std::int64_t> passwords, std::string base) {
  for (std::int64_t p : passwords) {
    const std::string path = base + "/passwords/" + std::to_string(p) + "/photos";
    standin.on("POST", path, [this, &uploads, p](const Request& r) {
      auto body = nlohmann::json::parse(r.body, nullptr, false);
      if (!body.is_array()) return Reply::json(422, R"({"message":"not a list"})");
      std::vector<std::string> ids;
      for (const auto& item : body) {
        if (!item.is_object() || !item.contains("photo_id") || !item["photo_id"].is_string())
          return Reply::json(422, R"({"message":"photo_id missing"})");
        ids.push_back(item["photo_id"].get<std::string>());
        if (!uploads.has(ids.back())) return Reply::json(500, R"({"details":"Photos not found"})");
      }
      std::lock_guard lock(mutex_);
      auto& filed = filed_[p];
      for (auto& id : ids)
        if (std::find(filed.begin(), filed.end(), id) == filed.end()) filed.push_back(std::move(id));
      return Reply::json(201, nlohmann::json{{"resource_id", p}}.dump());
    });
    standin.on("GET", path, [this, p](const Request& r) {
      std::size_t limit = std::numeric_limits<std::size_t>::max();
      if (auto asked = r.param("limit")) limit = std::stoull(*asked);
      std::lock_guard lock(mutex_);
      const auto& filed = filed_[p];
      nlohmann::json rows = nlohmann::json::array();
      for (std::size_t i = 0; i < filed.size() && i < limit; ++i) rows.push_back({{"id", filed[i]}});
      return Reply::json(200, rows.dump()).header("x-total-count", std::to_string(filed.size()));
    });
  }
}

void Passwords::file(std::int64_t password, std::string photo) {
  std::lock_guard lock(mutex_);
  filed_[password].push_back(std::move(photo));
}

std::vector<std::string> Passwords::photos(std::int64_t password) const {
  std::lock_guard lock(mutex_);
  auto it = filed_.find(password);
  return it == filed_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace pexa_standin

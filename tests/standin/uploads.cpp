#include "tests/standin/uploads.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

namespace pexa_standin {

std::string crc_text(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

std::uint64_t page_param(const Request& r, std::string_view name, std::uint64_t otherwise) {
  const auto text = r.param(name);
  if (!text || text->empty() || text->size() > 9 ||
      !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return otherwise;
  return std::max<std::uint64_t>(std::stoull(*text), 1);
}

namespace {

// The "file" part of an upload or a replacement into `u` (its bytes only where `keep`); the text
// fields beside it into its fields. Whether there was a file part.
bool take_parts(const Request& r, StoredUpload& u, bool keep) {
  bool has_file = false;
  for (const auto& p : r.parts) {
    if (p.name != "file") {
      u.fields[p.name] = p.content;
      continue;
    }
    has_file = true;
    u.name = p.file_name;
    u.content = std::make_shared<const std::string>(keep ? p.content : std::string());
    u.size = p.content.size();
    u.crc = static_cast<std::uint32_t>(
        crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(p.content.data()), p.content.size()));
  }
  return has_file;
}

}  // namespace

Uploads::~Uploads() { std::lock_guard lock(mutex_); }

Uploads::Uploads(Standin& standin, std::string path) {
  standin.on("POST", path, [this, &standin, path](const Request& r) {
    Gauge::Held in_flight(gauge_);
    std::this_thread::sleep_for(hold_.load());
    StoredUpload u;
    if (!take_parts(r, u, keep_content_)) return Reply::json(422, R"({"message":"file missing"})");
    std::string id;
    {
      std::lock_guard lock(mutex_);
      char made[40];
      std::snprintf(made, sizeof made, "00000000-0000-4000-8000-%012zx", ++made_);
      id = u.id = made;
      if (auto album = u.fields.find("gallery_id"); album != u.fields.end()) album_ids_[album->second].push_back(id);
      stored_.push_back(std::move(u));
    }
    // The photo's file can be replaced from now on: same id, same album and fields, new bytes.
    standin.on("POST", path + "/photos/" + id, [this, id](const Request& r) { return replace(r, id); });
    return Reply::json(201, std::string(R"({"resource_id":")") + id + "\"}");
  });
}

Reply Uploads::replace(const Request& r, const std::string& id) {
  Gauge::Held in_flight(gauge_);
  std::this_thread::sleep_for(hold_.load());
  StoredUpload file;
  if (!take_parts(r, file, keep_content_)) return Reply::json(422, R"({"message":"file missing"})");
  std::lock_guard lock(mutex_);
  const std::size_t at = position_locked(id);
  if (at == stored_.size()) return Reply::json(404, R"({"message":"not found"})");
  auto it = stored_.begin() + static_cast<std::ptrdiff_t>(at);
  it->name = std::move(file.name);
  it->size = file.size;
  it->crc = file.crc;
  it->content = std::move(file.content);
  return Reply::json(201, std::string(R"({"resource_id":")") + id + "\"}");
}

std::vector<StoredUpload> Uploads::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

Uploads::Page Uploads::album_page(const std::string& album, std::size_t from, std::size_t count) const {
  std::lock_guard lock(mutex_);
  Page page;
  auto ids = album_ids_.find(album);
  if (ids == album_ids_.end()) return page;
  page.total = ids->second.size();
  for (std::size_t i = from; i < page.total && i - from < count; ++i)
    page.rows.push_back(stored_[position_locked(ids->second[i])]);
  return page;
}

std::size_t Uploads::position_locked(const std::string& id) const {
  auto it = std::lower_bound(stored_.begin(), stored_.end(), id,
                             [](const StoredUpload& u, const std::string& wanted) { return u.id < wanted; });
  return it != stored_.end() && it->id == id ? static_cast<std::size_t>(it - stored_.begin()) : stored_.size();
}

bool Uploads::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  const std::size_t at = position_locked(id);
  if (at == stored_.size()) return false;
  if (auto album = stored_[at].fields.find("gallery_id"); album != stored_[at].fields.end())
    std::erase(album_ids_[album->second], id);
  stored_.erase(stored_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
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
  return position_locked(id) != stored_.size();
}

Galleries::Galleries(Standin& standin, std::int64_t job, std::string base, std::int64_t first)
    : standin_(standin), path_(base + "/jobs/" + std::to_string(job) + "/galleries"), first_(first) {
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
    std::function<void(std::int64_t)> created;
    {
      std::lock_guard lock(mutex_);
      created = created_;
    }
    if (created) created(id);
    return Reply::json(201, nlohmann::json{{"resource_id", id}}.dump());
  });
}

std::int64_t Galleries::add(std::string name, bool job_wide) {
  std::int64_t id = 0;
  std::function<void(std::int64_t)> added;
  {
    std::lock_guard lock(mutex_);
    id = first_ + static_cast<std::int64_t>(albums_.size());
    albums_.emplace_back(id, std::move(name));
    job_wide_.push_back(job_wide);
    added = added_;
  }
  serve(id);
  if (added) added(id);
  return id;
}

bool Galleries::job_wide(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < albums_.size(); ++i)
    if (albums_[i].first == id) return job_wide_[i];
  return false;
}

void Galleries::on_added(std::function<void(std::int64_t)> added) {
  std::lock_guard lock(mutex_);
  added_ = std::move(added);
}

void Galleries::serve(std::int64_t id) {
  standin_.on("GET", path_ + "/" + std::to_string(id), [this, id](const Request&) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < albums_.size(); ++i)
      if (albums_[i].first == id) return Reply::json(200, gallery(id, albums_[i].second, job_wide_[i]).dump());
    return Reply::json(404, R"({"message":"not found"})");
  });
}

void Galleries::on_create(std::function<void(std::int64_t)> created) {
  std::lock_guard lock(mutex_);
  created_ = std::move(created);
}

std::vector<std::pair<std::int64_t, std::string>> Galleries::albums() const {
  std::lock_guard lock(mutex_);
  return albums_;
}

namespace {

// A listed photo's type: the one it was sent as, "individual" for one added without a sending.
std::string sent_type(const StoredUpload& u) {
  auto type = u.fields.find("type");
  return type == u.fields.end() ? std::string("individual") : type->second;
}

}  // namespace

AlbumPhotos::~AlbumPhotos() { std::lock_guard lock(mutex_); }

AlbumPhotos::AlbumPhotos(Standin& standin, const Uploads& uploads, std::int64_t job, std::vector<std::int64_t> albums,
                         std::string base) {
  for (std::int64_t album : albums) {
    const std::string path = base + "/jobs/" + std::to_string(job) + "/galleries/" + std::to_string(album) + "/photos";
    standin.on("GET", path, [this, &uploads, album](const Request& r) {
      const std::size_t limit = std::strtoull(r.param("limit").value_or("100").c_str(), nullptr, 10);
      const std::size_t page = std::max<std::size_t>(1, std::strtoull(r.param("page").value_or("1").c_str(), nullptr, 10));
      const std::size_t from = (page - 1) * limit;
      std::int64_t off = 0;
      bool added = false;
      {
        std::lock_guard lock(mutex_);
        added = !added_[album].empty();
        off = off_[album];
      }
      // The uploads stand in the order of their ids already: only the photos added here need the
      // whole album sorted. Otherwise a page takes just its own rows, so that listing a day's album
      // of twenty thousand photos a page at a time costs the stand-in no more than its pages.
      std::vector<StoredUpload> rows;
      std::size_t first = 0;
      std::size_t count = 0;
      if (added) {
        rows = uploads.album_page(std::to_string(album), 0, std::numeric_limits<std::size_t>::max()).rows;
        {
          std::lock_guard lock(mutex_);
          rows.insert(rows.end(), added_[album].begin(), added_[album].end());
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        count = rows.size();
      } else {
        auto part = uploads.album_page(std::to_string(album), from, limit);
        rows = std::move(part.rows);
        first = from;
        count = part.total;
      }
      {
        std::lock_guard lock(mutex_);
        if (page == 1) {
          phantom_.erase(album);
          if (noise_ > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < noise_) {
            char id[40];
            std::snprintf(id, sizeof id, "ffffffff-ffff-4fff-8fff-%012llx", static_cast<unsigned long long>(++phantoms_));
            phantom_[album] = id;
          }
        }
        // It sorts after every upload: it stands on the last page.
        if (auto extra = phantom_.find(album); extra != phantom_.end()) {
          if (first + rows.size() == count)
            rows.push_back(StoredUpload{extra->second, "unlisted-" + extra->second.substr(24) + ".jpg", 1, 0, {}, {}});
          ++count;
        }
      }
      nlohmann::json out = nlohmann::json::array();
      for (std::size_t i = std::max(from, first); i - first < rows.size() && i < page * limit; ++i) {
        const auto& row = rows[i - first];
        out.push_back({{"id", row.id}, {"file_name", row.name}, {"file_size", row.size},
                       {"file_crc", crc_text(row.crc)}, {"type", sent_type(row)}});
      }
      const auto total = static_cast<std::int64_t>(count) + off;
      return Reply::json(200, out.dump()).header("x-total-count", std::to_string(total));
    });
  }
}

void AlbumPhotos::add(std::int64_t album, std::string id, std::string name, std::uint64_t size, std::uint32_t crc) {
  std::lock_guard lock(mutex_);
  added_[album].push_back(StoredUpload{std::move(id), std::move(name), size, crc, {}, {}});
}

void AlbumPhotos::misreport(std::int64_t album, std::int64_t delta) {
  std::lock_guard lock(mutex_);
  off_[album] = delta;
}

void AlbumPhotos::noise(double rate, std::uint64_t seed) {
  std::lock_guard lock(mutex_);
  noise_ = rate;
  random_.seed(seed);
  phantom_.clear();
}

Passwords::~Passwords() { std::lock_guard lock(mutex_); }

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
      auto& known = filed_ids_[p];
      for (auto& id : ids)
        if (known.insert(id).second) filed.push_back(std::move(id));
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
  filed_ids_[password].insert(photo);
  filed_[password].push_back(std::move(photo));
}

std::map<std::int64_t, std::vector<std::string>> Passwords::filed() const {
  std::lock_guard lock(mutex_);
  return filed_;
}

std::vector<std::string> Passwords::photos(std::int64_t password) const {
  std::lock_guard lock(mutex_);
  auto it = filed_.find(password);
  return it == filed_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace pexa_standin

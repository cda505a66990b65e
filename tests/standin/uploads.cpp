#include "tests/standin/uploads.hpp"

#include <zlib.h>

#include <cstdio>

namespace pexa_standin {

Uploads::Uploads(Standin& standin, std::string path) {
  standin.on("POST", std::move(path), [this](const Request& r) {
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

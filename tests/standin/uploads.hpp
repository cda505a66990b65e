#pragma once
// The platform's photo upload as the stand-in plays it: a multipart POST whose "file" part is
// stored by name, size and CRC-32 (what the platform reports back as a photo's file size and
// file CRC) with the text fields beside it, answered with a fresh photo id.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

struct StoredUpload {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string content;
  std::map<std::string, std::string> fields;
};

class Uploads {
 public:
  // Installs POST `path` (the API base's path when the base is not production).
  Uploads(Standin& standin, std::string path = "/v4");
  std::vector<StoredUpload> stored() const;

 private:
  mutable std::mutex mutex_;
  std::vector<StoredUpload> stored_;
};

}  // namespace pexa_standin

#pragma once
// The maker's member directory as the stand-in plays it: POST {prefix}/enroll/challenge hands out
// a challenge; POST {prefix}/license/directory takes the challenge and the enrolled device's DER
// signature over "{label}|{challenge}" and answers a "pexadir1" document for that device, signed
// with a key made when the service starts.
#include <cstdint>
#include <memory>
#include <string>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

class DirectoryService {
 public:
  DirectoryService(Standin& standin, std::string prefix, std::string label);
  DirectoryService(const DirectoryService&) = delete;
  DirectoryService& operator=(const DirectoryService&) = delete;
  ~DirectoryService();

  std::string base() const;
  std::string kid() const { return "standin-1"; }
  // The signing key's public point, uncompressed (65 bytes).
  std::string public_point() const;
  // The device whose signatures are accepted (its key text) and the documents' content.
  void enroll(std::string key_text);
  void set_providers(std::string providers_json);
  void set_issued_at(std::int64_t ms);

 private:
  struct State;
  Standin& standin_;
  std::string prefix_;
  std::shared_ptr<State> state_;
};

}  // namespace pexa_standin

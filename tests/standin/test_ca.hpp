#pragma once
// A certificate authority made at test time, and a server certificate it signed for "localhost"
// and 127.0.0.1, all as PEM text. Clients under test trust `ca_pem` in place of the system's bundle.
#include <filesystem>
#include <string>

namespace pexa_standin {

struct TestCa {
  std::string ca_pem;
  std::string cert_pem;
  std::string key_pem;

  // A fresh authority (P-256) and server certificate, valid from an hour ago for a day.
  static TestCa make();

  // Writes "ca.crt", "server.crt" and "server.key" into `dir`.
  void write_to(const std::filesystem::path& dir) const;
};

// A temporary folder of its own (mkdtemp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pexa_standin

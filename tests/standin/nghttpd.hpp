#pragma once
// nghttp2's HTTP/2 server (nghttpd) serving a folder over TLS with a test authority's certificate,
// for tests that need a real HTTP/2 peer. It speaks h2 only, on 127.0.0.1 and a port the system
// picks; the process is stopped and waited for when this object ends.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/standin/test_ca.hpp"

namespace pexa_standin {

class Nghttpd {
 public:
  // Serves `docroot`; the key and certificate are written into a folder of this object's own.
  Nghttpd(const TestCa& ca, const std::filesystem::path& docroot);
  ~Nghttpd();
  Nghttpd(const Nghttpd&) = delete;
  Nghttpd& operator=(const Nghttpd&) = delete;

  // False when nghttpd could not be started or did not listen within a few seconds.
  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  TempDir keys_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace pexa_standin

#pragma once
// The maker's update downloads as the stand-in plays them: the manifest at
// "/desktop/latest-linux-x86_64.json" and the program it names at "/desktop/pexa-desktop",
// signed by a key made when the stand-in starts (a minisign key nobody keeps), whose public half
// a test builds the program's update configuration with.
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "tests/standin/standin.hpp"

namespace pexa_standin {

// A minisign signing key.
class SigningKey {
 public:
  SigningKey();
  // The configuration's "pubkey": the public-key file's text, base64-encoded.
  std::string pubkey() const;
  // A signature file over `content`, base64-encoded ("ED": its BLAKE2b-512 hash signed; "Ed": the
  // bytes as they are), with `trusted` as its trusted comment.
  std::string sign(std::string_view content, std::string_view algorithm = "ED",
                   std::string_view trusted = "timestamp:1765700000\tfile:pexa-desktop") const;

 private:
  std::string raw_sign(std::string_view message) const;
  std::array<unsigned char, 32> pk_{};
  std::array<unsigned char, 64> sk_{};
  std::string key_id_ = std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
};

std::string base64(std::string_view bytes);

// How the program is sent.
struct UpdateDelivery {
  // Sent in this many pieces with no Content-Length (chunked); 0 sends it whole with its length.
  std::size_t pieces = 0;
  std::chrono::milliseconds gap{0};  // between pieces
  bool tampered = false;             // one byte changed after signing
};

class UpdateServer {
 public:
  static constexpr std::string_view kManifestPath = "/desktop/latest-linux-x86_64.json";
  static constexpr std::string_view kProgramPath = "/desktop/pexa-desktop";

  explicit UpdateServer(Standin& standin) : standin_(standin) {}
  const SigningKey& key() const { return key_; }
  // The manifest's address as a build configures it, placeholders left in.
  std::string endpoint() const { return standin_.url("/desktop/latest-{{target}}-{{arch}}.json"); }

  using Delivery = UpdateDelivery;
  // Publishes `program` as `version`: the manifest names it, signed, and the route serves it.
  void publish(std::string version, std::string program, Delivery delivery = {});
  // The manifest route answers this instead (a 204, a 500, garbage).
  void answer(int status, std::string body);
  std::size_t manifest_requests() const { return standin_.count("GET", kManifestPath); }
  std::size_t program_requests() const { return standin_.count("GET", kProgramPath); }

 private:
  Standin& standin_;
  SigningKey key_;
};

}  // namespace pexa_standin

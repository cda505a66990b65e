#pragma once
// The signature a downloaded build must carry: minisign's format, checked with libsodium.
//
// The public key is the text of a minisign public-key file ("untrusted comment: …" line, then
// the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key), itself base64-encoded. A
// signature is the text of a minisign signature file, base64-encoded: an untrusted comment line,
// the base64 of the algorithm ("Ed": the bytes signed as they are; "ED": their BLAKE2b-512 hash
// signed), the key id and the 64-byte signature, a "trusted comment: …" line, and the base64 of
// the signature over the first signature followed by the trusted comment's text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_store::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key of the configuration's text, or none when it is not one.
std::optional<PublicKey> read_public_key(std::string_view base64_text);

// Whether `signature_base64` is a signature of `content` by `key`, its trusted comment included.
bool verify(const PublicKey& key, std::string_view content, std::string_view signature_base64);

}  // namespace pexa_store::update

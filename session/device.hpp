#pragma once
// This machine's one identity: the P-256 key pair drawn from the 32-byte seed filed as
// "device.seed". Its public half (33 bytes, SEC1 compressed) is the device key; the key's text,
// "p256." and the key's base64url (49 characters), names this machine to the relay, to the
// maker's service and to its own journal tree. Reading the identity never files a seed: only the
// signing paths that go through `keychain::device_seed` (sign-in, the member directory) do.
//
// Signatures are ECDSA over P-256 with SHA-256 and deterministic nonces (RFC 6979: k from an
// HMAC-SHA-256 DRBG over the private scalar and the digest), DER-encoded. The scalar arithmetic
// runs through OpenSSL's constant-time paths; the seed and the scalar are wiped after use.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "session/stored.hpp"
#include "store/caches/keychain.hpp"

namespace pexa_session::device {

using pexa_store::keychain::Answer;
using pexa_store::keychain::Keychain;
using pexa_store::keychain::KeychainRefusal;
using pexa_core::crypto::SecretBytes;

using Scalar = std::array<std::uint8_t, 32>;
// The device key: 0x02 or 0x03 (the parity of y), then x.
using DeviceKeyBytes = std::array<std::uint8_t, 33>;

inline constexpr std::size_t kKeyTextLength = 49;

// "p256." followed by the 44 base64url characters of the key.
std::string key_text(const DeviceKeyBytes& key);
// The key a text names, when it is one: 49 characters of the form above naming a point of the curve.
std::optional<DeviceKeyBytes> parse_key_text(std::string_view text);

// The device key of a filed seed value: WrongSize {filed, 32} for any other length, NotAKey for a
// scalar of zero or not below the group order. Every copy of the seed is wiped.
Answer<DeviceKeyBytes> key_of_seed(const SecretBytes& seed);

// This machine's device key, read afresh: none when no seed is filed; the store's refusal,
// WrongSize or NotAKey otherwise. Blocking; never files anything.
Answer<std::optional<DeviceKeyBytes>> device_identity(signin::SecretItems& items);
Answer<std::optional<DeviceKeyBytes>> device_identity(const Keychain& kc);

// A signing key: the private scalar (wiped when the signer goes) and its device key.
class Signer {
 public:
  // NotAKey for a scalar of zero or not below the group order.
  static Answer<Signer> of_seed(const SecretBytes& seed);
  // The key `keychain::device_seed` made (filing a seed first when none is filed).
  static std::optional<Signer> of_device_key(const pexa_store::keychain::DeviceKey& key);

  const DeviceKeyBytes& key() const { return key_; }
  // The DER signature of SHA-256(message), or none when the arithmetic library fails.
  std::optional<std::string> sign(std::string_view message) const;

 private:
  Signer(const Scalar& scalar, const DeviceKeyBytes& key) : scalar_(scalar), key_(key) {}
  pexa_core::crypto::SecretKey scalar_;
  DeviceKeyBytes key_{};
};

// What the pull signs with: the device id (the key text), the key and the signer. None when no
// seed is filed. Blocking; never files anything.
struct SigningIdentity {
  std::string id;
  DeviceKeyBytes key{};
  Signer signer;
};
Answer<std::optional<SigningIdentity>> signing_identity(signin::SecretItems& items);
Answer<std::optional<SigningIdentity>> signing_identity(const Keychain& kc);

// The signer of `keychain::device_seed`, which files a seed first when none is filed.
Answer<Signer> device_signer(signin::SecretItems& items);
Answer<Signer> device_signer(const Keychain& kc);

// RFC 6979's nonce k for the scalar and a SHA-256 digest (exposed for its published vectors).
Scalar rfc6979_nonce(const Scalar& scalar, const pexa_core::crypto::Sha256& digest);

// The raw (r, s) of a DER signature, each 32 bytes big-endian; none when it does not read.
std::optional<std::string> der_to_rs(std::string_view der);

// Whether a 64-byte r‖s signature verifies over SHA-256(message) under a public point (33-byte
// compressed or 65-byte uncompressed). Anything malformed is false.
bool verify_rs(std::string_view public_point, std::string_view message, std::string_view rs);

// base64url without padding.
std::string base64url(std::string_view bytes);
// Strict base64url without padding: "=", bytes outside the alphabet, an impossible length or
// non-zero unused bits in the last character read as none.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace pexa_session::device

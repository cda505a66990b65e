#include "core/crypto.hpp"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace pexa_core::crypto {

namespace {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working cipher nothing can be sealed or opened safely.
    if (sodium_init() < 0) std::abort();
  });
}

}  // namespace

Sha256 sha256(std::string_view bytes) {
  ensure_sodium();
  Sha256 out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

static_assert(sizeof(crypto_hash_sha256_state) <= 128);

Sha256Stream::Sha256Stream() {
  ensure_sodium();
  crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_));
}

void Sha256Stream::update(std::string_view bytes) {
  crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Sha256 Sha256Stream::finish() {
  Sha256 out{};
  crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_), out.data());
  return out;
}

std::optional<std::string> aead_seal(const AeadKey& key, const AeadNonce& nonce, std::string_view associated,
                                     std::string_view plaintext) {
  ensure_sodium();
  if (plaintext.size() >= kAeadMaxPlaintext) return std::nullopt;
  std::string out(plaintext.size() + kAeadTagBytes, '\0');
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(out.data()), &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
      plaintext.size(), reinterpret_cast<const unsigned char*>(associated.data()), associated.size(), nullptr,
      nonce.data(), key.data());
  if (rc != 0) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::string> aead_open(const AeadKey& key, const AeadNonce& nonce, std::string_view associated,
                                     std::string_view sealed) {
  ensure_sodium();
  if (sealed.size() < kAeadTagBytes) return std::nullopt;
  std::string out(sealed.size() - kAeadTagBytes, '\0');
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(out.data()), &written, nullptr,
      reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
      reinterpret_cast<const unsigned char*>(associated.data()), associated.size(), nonce.data(), key.data());
  if (rc != 0) {
    wipe(out);
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

void wipe_bytes(void* p, std::size_t n) {
  if (n != 0) sodium_memzero(p, n);
}

void wipe(std::string& s) {
  s.resize(s.capacity());
  wipe_bytes(s.data(), s.size());
  s.clear();
}

}  // namespace pexa_core::crypto

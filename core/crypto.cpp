#include "core/crypto.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <mutex>
#include <new>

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

// SHA-256 is OpenSSL's: it uses the processor's SHA instructions where there are some, several
// times the speed of a portable implementation over a shoot's gigabytes. A stream holds its own
// digest context, made once with the stream.
//
// The algorithm is fetched from the default provider once for the program. Handed EVP_sha256()
// (or through SHA256()), OpenSSL 3 looks the implementation up again on every digest, by name in
// its locked store: for the short digests of image keys, a pass over a shoot's 20,000 rows
// spent more time in those look-ups than in hashing.
namespace {

const EVP_MD* sha256_md() {
  // Kept for the program's life; OpenSSL's fetched algorithms may be shared between threads.
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // SHA-256 is always there in OpenSSL's default provider.
  if (!md) std::abort();
  return md;
}

}  // namespace

Sha256 sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int written = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &written, sha256_md(), nullptr) != 1) throw std::bad_alloc();
  return out;
}

void Sha256Stream::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  // Only memory can run out here.
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }

Sha256 Sha256Stream::so_far() const {
  std::unique_ptr<evp_md_ctx_st, Free> copy(EVP_MD_CTX_new());
  // Only memory can run out here.
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1) throw std::bad_alloc();
  Sha256 out{};
  unsigned int written = 0;
  EVP_DigestFinal_ex(copy.get(), out.data(), &written);
  return out;
}

Sha256 Sha256Stream::finish() {
  Sha256 out{};
  unsigned int written = 0;
  EVP_DigestFinal_ex(ctx_.get(), out.data(), &written);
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

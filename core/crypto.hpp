#pragma once
// The authenticated cipher under every sealed file (XChaCha20-Poly1305), and the wiping of
// secret bytes before their memory is released.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace pexa_core::crypto {

using AeadKey = std::array<std::uint8_t, 32>;
using AeadNonce = std::array<std::uint8_t, 24>;

inline constexpr std::size_t kAeadTagBytes = 16;
// The cipher refuses a plaintext of this many bytes or more (2^38 - 64).
inline constexpr std::uint64_t kAeadMaxPlaintext = 274'877'906'880ULL;

// XChaCha20-Poly1305 (RFC 8439's AEAD with the 24-byte nonce, subkey by HChaCha20): the
// ciphertext followed by the 16-byte tag, or none when the plaintext is too long.
std::optional<std::string> aead_seal(const AeadKey& key, const AeadNonce& nonce, std::string_view associated,
                                     std::string_view plaintext);

// The plaintext, or none when the tag does not verify (a text shorter than the tag included).
std::optional<std::string> aead_open(const AeadKey& key, const AeadNonce& nonce, std::string_view associated,
                                     std::string_view sealed);

using Sha256 = std::array<std::uint8_t, 32>;

// The SHA-256 digest of the bytes.
Sha256 sha256(std::string_view bytes);

// A SHA-256 digest fed piece by piece.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::string_view bytes);
  // The digest of the bytes fed so far; more may be fed after.
  Sha256 so_far() const;
  Sha256 finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

// Overwrites bytes with zeros in a way the compiler may not leave out.
void wipe_bytes(void* p, std::size_t n);

// Overwrites a string's whole capacity with zeros and empties it.
void wipe(std::string& s);

template <std::size_t N>
void wipe(std::array<std::uint8_t, N>& a) {
  wipe_bytes(a.data(), N);
}

template <std::size_t N>
bool all_zero(const std::array<std::uint8_t, N>& a) {
  std::uint8_t any = 0;
  for (std::uint8_t b : a) any |= b;
  return any == 0;
}

// A 32-byte key that is overwritten with zeros when it goes (every copy).
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(const AeadKey& bytes) : bytes_(bytes) {}
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey() { wipe(bytes_); }
  const AeadKey& bytes() const { return bytes_; }

 private:
  AeadKey bytes_{};
};

// Bytes that are overwritten with zeros when they go; a moved-from value is wiped too.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { wipe(other.bytes_); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe(bytes_);
      bytes_ = std::move(other.bytes_);
      wipe(other.bytes_);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe(bytes_); }

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  friend bool operator==(const SecretBytes& a, const SecretBytes& b) { return a.bytes_ == b.bytes_; }

 private:
  std::string bytes_;
};

}  // namespace pexa_core::crypto

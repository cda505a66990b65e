#pragma once
// Data protection: short secret values sealed for this user of this machine, under a 32-byte
// master key that the desktop's credential store (the Secret Service) keeps. The protected bytes
// can be stored anywhere; they open only with the master key and only under the name ("entropy")
// they were protected with.
//
// There is no fallback: when no credential store answers, protection refuses.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/result.hpp"

namespace pexa_platform {

// Why protection failed. Each is a negative number, apart from the system's error numbers, so
// that the number alone (the only thing a screen shows) tells them apart.
namespace protection_status {
inline constexpr std::int32_t kNoCredentialStore = -2;  // no session bus, or no Secret Service on it
inline constexpr std::int32_t kStoreLocked = -3;        // the default keyring is missing or locked
inline constexpr std::int32_t kStoreFailed = -4;        // the Secret Service refused a lookup or a store
inline constexpr std::int32_t kMasterKeyDamaged = -5;   // the keyring holds something that is not a 32-byte key
inline constexpr std::int32_t kNoEntropy = -6;          // the random source failed
inline constexpr std::int32_t kNotProtected = -7;       // the bytes do not open under the key and name
inline constexpr std::int32_t kTooLong = -8;            // the value is too long to protect
inline constexpr std::int32_t kLockFailed = -9;         // the master key's creation lock could not be taken
}  // namespace protection_status

// The master key; its bytes are wiped when it goes.
using MasterKey = pexa_core::crypto::SecretKey;

// Where the master key lives.
class MasterKeySource {
 public:
  virtual ~MasterKeySource() = default;
  // The key when one is filed; nothing when none is yet; or a status.
  virtual pexa_core::Result<std::optional<MasterKey>, std::int32_t> find() = 0;
  // The key, drawn and filed first when none is yet. Two callers at once, in this process or
  // another, end with the same key.
  virtual pexa_core::Result<MasterKey, std::int32_t> get_or_create() = 0;
};

// The master key in the Secret Service (the default keyring), found by an attribute naming this
// application. `lock_path` names the file whose lock keeps two creators apart; its folder is
// created when missing.
std::shared_ptr<MasterKeySource> secret_service_master_key(std::filesystem::path lock_path);

// A master key held in this process, for tests: a fixed key, or none until the first
// get_or_create, which draws one.
std::shared_ptr<MasterKeySource> in_process_master_key(std::optional<MasterKey> key = std::nullopt);

// The protected form of `value` under the master key (created on first use), bound to `entropy`:
// a format byte, a fresh 24-byte nonce and the XChaCha20-Poly1305 ciphertext with its tag.
pexa_core::Result<std::string, std::int32_t> protect(MasterKeySource& source, std::string_view value,
                                                     std::string_view entropy);

// The value, or kNotProtected for bytes that are damaged, empty, made under another key or bound
// to another entropy. Never creates a master key.
pexa_core::Result<std::string, std::int32_t> unprotect(MasterKeySource& source, std::string_view protected_bytes,
                                                       std::string_view entropy);

}  // namespace pexa_platform

#include "platform/data_protection.hpp"

#include <algorithm>
#include <mutex>

#include "core/crypto.hpp"
#include "platform/random.hpp"

namespace pexa_platform {

namespace crypto = pexa_core::crypto;
using pexa_core::err;
namespace status = protection_status;

namespace {

constexpr char kFormat = '\x01';

class InProcess final : public MasterKeySource {
 public:
  explicit InProcess(std::optional<MasterKey> key) : key_(std::move(key)) {}

  pexa_core::Result<std::optional<MasterKey>, std::int32_t> find() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return key_;
  }

  pexa_core::Result<MasterKey, std::int32_t> get_or_create() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!key_) {
      std::array<std::uint8_t, 32> fresh{};
      if (!random_bytes(fresh)) return err(status::kNoEntropy);
      key_ = MasterKey(fresh);
      crypto::wipe(fresh);
    }
    return *key_;
  }

 private:
  std::mutex mutex_;
  std::optional<MasterKey> key_;
};

}  // namespace

std::shared_ptr<MasterKeySource> in_process_master_key(std::optional<MasterKey> key) {
  return std::make_shared<InProcess>(std::move(key));
}

pexa_core::Result<std::string, std::int32_t> protect(MasterKeySource& source, std::string_view value,
                                                     std::string_view entropy) {
  if (value.size() >= crypto::kAeadMaxPlaintext) return err(status::kTooLong);
  auto key = source.get_or_create();
  if (!key) return err(key.error());
  crypto::AeadNonce nonce{};
  if (!random_bytes(nonce)) return err(status::kNoEntropy);
  auto sealed = crypto::aead_seal(key->bytes(), nonce, entropy, value);
  if (!sealed) return err(status::kTooLong);
  std::string out;
  out.reserve(1 + nonce.size() + sealed->size());
  out += kFormat;
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  out += *sealed;
  crypto::wipe(*sealed);
  return out;
}

pexa_core::Result<std::string, std::int32_t> unprotect(MasterKeySource& source, std::string_view protected_bytes,
                                                       std::string_view entropy) {
  crypto::AeadNonce nonce{};
  if (protected_bytes.size() < 1 + nonce.size() + crypto::kAeadTagBytes || protected_bytes[0] != kFormat) {
    return err(status::kNotProtected);
  }
  auto key = source.find();
  if (!key) return err(key.error());
  if (!*key) return err(status::kNotProtected);
  std::copy_n(protected_bytes.begin() + 1, nonce.size(), nonce.begin());
  auto value = crypto::aead_open((*key)->bytes(), nonce, entropy, protected_bytes.substr(1 + nonce.size()));
  if (!value) return err(status::kNotProtected);
  return std::move(*value);
}

}  // namespace pexa_platform

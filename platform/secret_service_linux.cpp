// The master key of data protection, kept in the Secret Service (gnome-keyring, KWallet and the
// like) through libsecret.
#include <libsecret/secret.h>

#include <cstring>
#include <mutex>

#include "core/crypto.hpp"
#include "platform/app_data.hpp"
#include "platform/data_protection.hpp"
#include "platform/lock.hpp"
#include "platform/random.hpp"

namespace pexa_platform {

namespace {

using pexa_core::err;
namespace status = protection_status;

constexpr const char* kAttribute = "application";
constexpr const char* kLabel = "Pexa data protection key";
constexpr std::size_t kKeyBytes = 32;

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema made{};
    made.name = "photo.pexa.Pexa.MasterKey";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0].name = kAttribute;
    made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return made;
  }();
  return &s;
}

// Owns a GLib object or value for the length of a scope.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  Owned() = default;
  explicit Owned(T* q) : p(q) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p) Free(p);
  }
};

void unref_object(SecretService* s) { g_object_unref(s); }
void unref_collection(SecretCollection* c) { g_object_unref(c); }
void unref_table(GHashTable* t) { g_hash_table_unref(t); }
void unref_value(SecretValue* v) { secret_value_unref(v); }
using ServiceRef = Owned<SecretService, unref_object>;
using CollectionRef = Owned<SecretCollection, unref_collection>;
using ValueRef = Owned<SecretValue, unref_value>;
using TableRef = Owned<GHashTable, unref_table>;

struct ErrorRef {
  GError* e = nullptr;
  ~ErrorRef() {
    if (e) g_error_free(e);
  }
};

// No bus, or nothing answering on it, is "no credential store"; a locked keyring is "locked";
// anything else the store said is "failed".
std::int32_t classify(const GError* e) {
  if (e == nullptr) return status::kStoreFailed;
  if (e->domain == G_IO_ERROR || e->domain == G_DBUS_ERROR) return status::kNoCredentialStore;
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) return status::kStoreLocked;
  return status::kStoreFailed;
}

class SecretServiceKey final : public MasterKeySource {
 public:
  explicit SecretServiceKey(std::filesystem::path lock_path) : lock_path_(std::move(lock_path)) {}

  pexa_core::Result<std::optional<MasterKey>, std::int32_t> find() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ErrorRef error;
    ServiceRef service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.e));
    if (!service.p) return err(status::kNoCredentialStore);
    return find_with(service.p);
  }

  pexa_core::Result<MasterKey, std::int32_t> get_or_create() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ErrorRef error;
    ServiceRef service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.e));
    if (!service.p) return err(status::kNoCredentialStore);
    auto found = find_with(service.p);
    if (!found) return err(found.error());
    if (*found) return std::move(**found);

    // Another process may be creating it at this moment: decide under the creation lock.
    std::error_code ignored;
    std::filesystem::create_directories(lock_path_.parent_path(), ignored);
    auto lock = lock_file(lock_path_);
    if (!lock) return err(status::kLockFailed);
    found = find_with(service.p);
    if (!found) return err(found.error());
    if (*found) return std::move(**found);

    std::array<std::uint8_t, kKeyBytes> fresh{};
    if (!random_bytes(fresh)) return err(status::kNoEntropy);
    MasterKey key(fresh);
    pexa_core::crypto::wipe(fresh);
    if (auto stored = store_with(service.p, key); stored != 0) return err(stored);
    // Read it back: a key that does not come back whole must not protect anything.
    found = find_with(service.p);
    if (!found) return err(found.error());
    if (!*found || (*found)->bytes() != key.bytes()) return err(status::kStoreFailed);
    return key;
  }

 private:
  pexa_core::Result<std::optional<MasterKey>, std::int32_t> find_with(SecretService* service) {
    ErrorRef error;
    TableRef attributes(secret_attributes_build(schema(), kAttribute, std::string(kAppId).c_str(), nullptr));
    ValueRef value(secret_service_lookup_sync(service, schema(), attributes.p, nullptr, &error.e));
    if (error.e) return err(classify(error.e));
    if (value.p) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.p, &length);
      if (length != kKeyBytes || bytes == nullptr) return err(status::kMasterKeyDamaged);
      std::array<std::uint8_t, kKeyBytes> copy{};
      std::memcpy(copy.data(), bytes, kKeyBytes);
      MasterKey key(copy);
      pexa_core::crypto::wipe(copy);
      return std::optional<MasterKey>(std::move(key));
    }
    // A lookup in a locked or missing keyring answers nothing, exactly like "no key yet": only
    // an open, unlocked default keyring makes "nothing" mean "none filed".
    CollectionRef collection(
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.e));
    if (error.e) return err(classify(error.e));
    if (!collection.p || secret_collection_get_locked(collection.p)) return err(status::kStoreLocked);
    return std::optional<MasterKey>();
  }

  std::int32_t store_with(SecretService* service, const MasterKey& key) {
    ErrorRef error;
    TableRef attributes(secret_attributes_build(schema(), kAttribute, std::string(kAppId).c_str(), nullptr));
    ValueRef value(secret_value_new(reinterpret_cast<const gchar*>(key.bytes().data()), kKeyBytes,
                                    "application/octet-stream"));
    const gboolean ok = secret_service_store_sync(service, schema(), attributes.p, SECRET_COLLECTION_DEFAULT, kLabel,
                                                  value.p, nullptr, &error.e);
    if (!ok) return classify(error.e);
    return 0;
  }

  std::mutex mutex_;
  std::filesystem::path lock_path_;
};

}  // namespace

std::shared_ptr<MasterKeySource> secret_service_master_key(std::filesystem::path lock_path) {
  return std::make_shared<SecretServiceKey>(std::move(lock_path));
}

}  // namespace pexa_platform

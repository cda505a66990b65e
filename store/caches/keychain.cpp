#include "store/caches/keychain.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <array>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "platform/app_data.hpp"
#include "platform/file.hpp"
#include "platform/random.hpp"
#include "platform/threads.hpp"

namespace pexa_store::keychain {

namespace fs = std::filesystem;
namespace json = pexa_core::json;
namespace status = pexa_platform::protection_status;
using pexa_core::err;
using pexa_core::Overloaded;
using pexa_core::Unit;

namespace {

constexpr std::string_view kAppId = "photo.pexa.Pexa";

KeychainRefusal refused(std::int32_t s) { return KeychainRefusal{KeychainRefusal::Refused{s}}; }
KeychainRefusal refused(const std::error_code& ec) { return refused(ec.value() != 0 ? ec.value() : -1); }
KeychainRefusal unreadable(std::int32_t s) { return KeychainRefusal{KeychainRefusal::Unreadable{s}}; }
// Data protection's refusal: no keyring at all is a refusal of its own, the rest carry the status.
KeychainRefusal protection_refused(std::int32_t s) {
  if (s == status::kNoCredentialStore) return KeychainRefusal{KeychainRefusal::NoKeychain{}};
  return refused(s);
}

bool is_absent(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The entropy that ties a protected value to the name it was filed under.
std::string entropy_of(std::string_view name) {
  std::string e(kAppId);
  e += '/';
  e += name;
  return e;
}

// A credential store that did not answer is the store's refusal; bytes that will not open are
// unreadable.
bool store_did_not_answer(std::int32_t s) {
  return s == status::kNoCredentialStore || s == status::kStoreLocked || s == status::kStoreFailed ||
         s == status::kLockFailed;
}

// The secrets folder, made when missing and kept for its owner alone. It may already stand with
// the usual permissions: the Secret Service's creation lock is made in it before the first item.
Answer<Unit> ensure_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(refused(ec));
  const fs::perms now = fs::status(folder, ec).permissions() & fs::perms::all;
  if (!ec && now != fs::perms::owner_all) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return Unit{};
}

// The unprotected value, or a bare code: the errno of the read (absence included), or the
// protection status.
pexa_core::Result<SecretBytes, std::int32_t> read_secret_file(const Keychain& kc, const fs::path& folder,
                                                              std::string_view name) {
  auto bytes = pexa_platform::read_file(folder / item_file_name(name));
  if (!bytes) return err(bytes.error().value() != 0 ? bytes.error().value() : -1);
  SecretBytes held(std::move(*bytes));
  auto value = pexa_platform::unprotect(*kc.master_key, held.bytes(), entropy_of(name));
  if (!value) return err(value.error());
  return SecretBytes(std::move(*value));
}

std::uint32_t filed_size(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Runs a blocking step; one that ends abnormally did not finish.
template <class F>
auto finished(F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    return err(KeychainRefusal{KeychainRefusal::DidNotFinish{}});
  }
}

}  // namespace

// ---- refusals ----

std::string KeychainRefusal::text() const {
  return std::visit(Overloaded{
                        [](const Refused& r) { return "Refused { status: " + std::to_string(r.status) + " }"; },
                        [](const WrongSize& r) {
                          return "WrongSize { filed: " + std::to_string(r.filed) +
                                 ", expected: " + std::to_string(r.expected) + " }";
                        },
                        [](const Unreadable& r) { return "Unreadable { status: " + std::to_string(r.status) + " }"; },
                        [](const NoEntropy&) -> std::string { return "NoEntropy"; },
                        [](const NotAKey&) -> std::string { return "NotAKey"; },
                        [](const DidNotFinish&) -> std::string { return "DidNotFinish"; },
                        [](const NotMoved& r) {
                          return "NotMoved { status: " + (r.status ? std::to_string(*r.status) : std::string("null")) +
                                 " }";
                        },
                        [](const Unsupported&) -> std::string { return "Unsupported"; },
                        [](const NoKeychain&) -> std::string { return "NoKeychain"; },
                    },
                    arm);
}

json::Ordered KeychainRefusal::wire() const {
  json::Ordered out;
  std::visit(Overloaded{
                 [&](const Refused& r) {
                   out["fault"] = "refused";
                   out["detail"]["status"] = r.status;
                 },
                 [&](const WrongSize& r) {
                   out["fault"] = "wrong-size";
                   out["detail"]["filed"] = r.filed;
                   out["detail"]["expected"] = r.expected;
                 },
                 [&](const Unreadable& r) {
                   out["fault"] = "unreadable";
                   out["detail"]["status"] = r.status;
                 },
                 [&](const NoEntropy&) { out["fault"] = "no-entropy"; },
                 [&](const NotAKey&) { out["fault"] = "not-a-key"; },
                 [&](const DidNotFinish&) { out["fault"] = "did-not-finish"; },
                 [&](const NotMoved& r) {
                   out["fault"] = "not-moved";
                   out["detail"]["status"] = r.status ? json::Ordered(*r.status) : json::Ordered(nullptr);
                 },
                 [&](const Unsupported&) { out["fault"] = "unsupported"; },
                 [&](const NoKeychain&) { out["fault"] = "no-keychain"; },
             },
             arm);
  return out;
}

json::Ordered RosterKeyStatus::wire() const {
  json::Ordered out;
  std::visit(Overloaded{
                 [&](const Created&) { out["state"] = "created"; },
                 [&](const Preexisting&) { out["state"] = "preexisting"; },
                 [&](const Refused& r) {
                   out["state"] = "refused";
                   out["message"] = r.refusal.wire();
                 },
             },
             arm);
  return out;
}

// ---- the environment ----

Keychain system_keychain() {
  auto locate = []() -> std::optional<fs::path> {
    auto base = pexa_platform::app_data_dir();
    if (!base) return std::nullopt;
    return *base / "secrets";
  };
  const auto folder = locate();
  Keychain kc;
  kc.locate = locate;
  // Without a folder every operation stops at locating it, before any protection.
  kc.master_key = pexa_platform::secret_service_master_key(folder ? *folder / "keyring.lock" : fs::path());
  kc.random = [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); };
  return kc;
}

// ---- the blocking steps ----

Answer<fs::path> secrets_dir(const Keychain& kc) {
  auto folder = kc.locate();
  if (!folder) return err(refused(-1));
  return std::move(*folder);
}

std::string item_file_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "item.";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  out += ".sealed";
  return out;
}

Answer<std::optional<SecretBytes>> read_secret(const Keychain& kc, std::string_view name) {
  auto folder = secrets_dir(kc);
  if (!folder) return err(folder.error());
  auto bytes = pexa_platform::read_file(*folder / item_file_name(name));
  if (!bytes) {
    if (is_absent(bytes.error())) return std::optional<SecretBytes>();
    return err(refused(bytes.error()));
  }
  SecretBytes held(std::move(*bytes));
  auto value = pexa_platform::unprotect(*kc.master_key, held.bytes(), entropy_of(name));
  if (!value) {
    return err(store_did_not_answer(value.error()) ? protection_refused(value.error()) : unreadable(value.error()));
  }
  return std::optional<SecretBytes>(SecretBytes(std::move(*value)));
}

// Pending files of this process that a failed write could not remove (the disk refused that too):
// each later write tries again, so none stays once the disk answers. Another process's pending
// file is never touched: its name does not say whose it is.
namespace {

std::mutex g_left_lock;
std::set<fs::path>& left_pending() {
  static std::set<fs::path> left;
  return left;
}

void let_go(const fs::path& pending) {
  if (auto removed = pexa_platform::remove_file(pending); !removed && !is_absent(removed.error())) {
    std::lock_guard hold(g_left_lock);
    left_pending().insert(pending);
  }
}

void remove_left_pending() {
  std::set<fs::path> left;
  {
    std::lock_guard hold(g_left_lock);
    left.swap(left_pending());
  }
  for (const auto& pending : left) let_go(pending);
}

}  // namespace

Answer<fs::path> write_secret_file(const Keychain& kc, const fs::path& folder, std::string_view protected_bytes) {
  if (auto made = ensure_folder(folder); !made) return err(made.error());
  remove_left_pending();
  std::array<std::uint8_t, 16> draw{};
  if (!kc.random(draw)) return err(KeychainRefusal{KeychainRefusal::NoEntropy{}});
  const fs::path pending = folder / ("pending." + pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(draw.data()), draw.size())));
  auto file = pexa_platform::File::open(pending, pexa_platform::File::Mode::CreateNew);
  if (!file) return err(refused(file.error()));
  auto step = file->write_all(protected_bytes);
  if (step) step = file->sync();
  if (step) step = file->close();
  if (!step) {
    let_go(pending);
    return err(refused(step.error()));
  }
  return pending;
}

Answer<Unit> write_secret(const Keychain& kc, std::string_view name, std::string_view value) {
  auto folder = secrets_dir(kc);
  if (!folder) return err(folder.error());
  auto sealed = pexa_platform::protect(*kc.master_key, value, entropy_of(name));
  if (!sealed) return err(protection_refused(sealed.error()));
  SecretBytes held(std::move(*sealed));
  auto pending = write_secret_file(kc, *folder, held.bytes());
  if (!pending) return err(pending.error());
  if (auto moved = pexa_platform::rename_file(*pending, *folder / item_file_name(name)); !moved) {
    let_go(*pending);
    return err(refused(moved.error()));
  }
  if (auto synced = pexa_platform::sync_directory(*folder); !synced) return err(refused(synced.error()));
  return Unit{};
}

Answer<Unit> delete_secret(const Keychain& kc, std::string_view name) {
  auto folder = secrets_dir(kc);
  if (!folder) return err(folder.error());
  if (auto removed = pexa_platform::remove_if_present(*folder / item_file_name(name)); !removed && !is_absent(removed.error()))
    return err(refused(removed.error()));
  return Unit{};
}

Answer<GetOrCreate> get_or_create(const Keychain& kc, const fs::path& folder, std::string_view name) {
  std::array<std::uint8_t, kDrawnBytes> drawn{};
  if (!kc.random(drawn)) return err(KeychainRefusal{KeychainRefusal::NoEntropy{}});
  SecretBytes fresh(std::string(reinterpret_cast<const char*>(drawn.data()), drawn.size()));
  pexa_core::crypto::wipe(drawn);

  if (auto filed = read_secret_file(kc, folder, name); filed && filed->size() == kDrawnBytes) {
    return GetOrCreate{false, std::move(*filed)};
  }
  auto sealed = pexa_platform::protect(*kc.master_key, fresh.bytes(), entropy_of(name));
  if (!sealed) return err(protection_refused(sealed.error()));
  SecretBytes held(std::move(*sealed));
  auto pending = write_secret_file(kc, folder, held.bytes());
  if (!pending) return err(pending.error());

  // A hard link never replaces an item: of two creators at once exactly one files its value.
  std::error_code linked;
  fs::create_hard_link(*pending, folder / item_file_name(name), linked);
  let_go(*pending);
  if (!linked) {
    if (auto synced = pexa_platform::sync_directory(folder); !synced) return err(refused(synced.error()));
    return GetOrCreate{true, std::move(fresh)};
  }
  if (linked != std::errc::file_exists) return err(refused(linked));
  auto filed = read_secret_file(kc, folder, name);
  if (!filed) return err(unreadable(filed.error()));
  if (filed->size() != kDrawnBytes) {
    return err(KeychainRefusal{KeychainRefusal::WrongSize{filed_size(filed->size()), kDrawnBytes}});
  }
  return GetOrCreate{false, std::move(*filed)};
}

// ---- operations ----

Answer<std::optional<SecretBytes>> read_item(const Keychain& kc, std::string_view name) {
  return finished([&] { return read_secret(kc, name); });
}

Answer<Unit> store_item(const Keychain& kc, std::string_view name, SecretBytes value) {
  return finished([&] { return write_secret(kc, name, value.bytes()); });
}

Answer<Unit> remove_item(const Keychain& kc, std::string_view name) {
  return finished([&] { return delete_secret(kc, name); });
}

Answer<SecretKey> roster_key(const Keychain& kc) {
  return finished([&]() -> Answer<SecretKey> {
    auto folder = secrets_dir(kc);
    if (!folder) return err(folder.error());
    auto got = get_or_create(kc, *folder, kRosterKeyItem);
    if (!got) return err(got.error());
    pexa_core::crypto::AeadKey key{};
    std::copy(got->value.bytes().begin(), got->value.bytes().end(), key.begin());
    SecretKey out(key);
    pexa_core::crypto::wipe(key);
    return out;
  });
}

// ---- the device key ----

std::string DeviceKey::public_key() const {
  std::array<unsigned char, 65> buf{};
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, buf.data(), buf.size(), &len) != 1) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(buf.data()), len);
}

Answer<DeviceKey> device_key_of(const std::array<std::uint8_t, 32>& seed) {
  const KeychainRefusal not_a_key{KeychainRefusal::NotAKey{}};
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                            EC_GROUP_free);
  std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> scalar(BN_bin2bn(seed.data(), seed.size(), nullptr),
                                                           BN_clear_free);
  if (!group || !scalar) return err(not_a_key);
  if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0) return err(not_a_key);

  std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), EC_POINT_free);
  std::array<unsigned char, 65> pub{};
  if (!point || EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) != 1 ||
      EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pub.data(), pub.size(), nullptr) !=
          pub.size()) {
    return err(not_a_key);
  }
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()) != 1) {
    return err(not_a_key);
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                       OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    return err(not_a_key);
  }
  return DeviceKey(key);
}

Answer<DeviceKey> device_seed(const Keychain& kc) {
  return finished([&]() -> Answer<DeviceKey> {
    auto folder = secrets_dir(kc);
    if (!folder) return err(folder.error());
    auto got = get_or_create(kc, *folder, kDeviceSeedItem);
    if (!got) return err(got.error());
    std::array<std::uint8_t, 32> seed{};
    std::copy(got->value.bytes().begin(), got->value.bytes().end(), seed.begin());
    auto key = device_key_of(seed);
    pexa_core::crypto::wipe(seed);
    return key;
  });
}

// ---- the launch mint ----

RosterKeyStatus load_roster_key_at_start(const Keychain& kc) {
  auto outcome = finished([&]() -> Answer<bool> {
    auto folder = secrets_dir(kc);
    if (!folder) return err(folder.error());
    auto got = get_or_create(kc, *folder, kRosterKeyItem);
    if (!got) return err(got.error());
    return got->created;  // the key itself is wiped as `got` goes
  });
  if (!outcome) return RosterKeyStatus{RosterKeyStatus::Refused{outcome.error()}};
  if (*outcome) return RosterKeyStatus{RosterKeyStatus::Created{}};
  return RosterKeyStatus{RosterKeyStatus::Preexisting{}};
}

struct RosterKeyReceiver::Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<RosterKeyStatus> outcome;
  bool closed = false;
};

std::optional<RosterKeyStatus> RosterKeyReceiver::try_get() const {
  std::lock_guard<std::mutex> hold(slot_->mutex);
  return slot_->outcome;
}

std::optional<RosterKeyStatus> RosterKeyReceiver::wait() const {
  std::unique_lock<std::mutex> hold(slot_->mutex);
  slot_->changed.wait(hold, [this] { return slot_->outcome.has_value() || slot_->closed; });
  return slot_->outcome;
}

RosterKeySender::~RosterKeySender() {
  if (!slot_) return;
  {
    std::lock_guard<std::mutex> hold(slot_->mutex);
    slot_->closed = true;
  }
  slot_->changed.notify_all();
}

void RosterKeySender::publish(RosterKeyStatus outcome) {
  {
    std::lock_guard<std::mutex> hold(slot_->mutex);
    if (slot_->outcome) return;
    slot_->outcome = std::move(outcome);
  }
  slot_->changed.notify_all();
}

std::pair<RosterKeySender, RosterKeyReceiver> roster_key_channel() {
  auto slot = std::make_shared<RosterKeyReceiver::Slot>();
  return {RosterKeySender(slot), RosterKeyReceiver(slot)};
}

pexa_core::Result<RosterKeyReceiver, std::string> start_roster_key_thread(Keychain kc) {
  constexpr std::size_t kStack = 2 * 1024 * 1024;
  auto [sender, receiver] = roster_key_channel();
  // The sending end goes with the thread, so the channel closes however the thread ends.
  auto held = std::make_shared<RosterKeySender>(std::move(sender));
  auto started = pexa_platform::start_thread("", kStack, [kc = std::move(kc), held = std::move(held)] {
    held->publish(load_roster_key_at_start(kc));
  });
  if (!started) return err(std::move(started).error());
  started->detach();
  return receiver;
}

}  // namespace pexa_store::keychain

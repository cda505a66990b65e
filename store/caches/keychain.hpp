#pragma once
// Secret items: short named byte strings, each filed as one file in the secrets folder holding
// the value as data protection sealed it for this user ("item.{escaped name}.sealed"). The roster
// key and the device seed are drawn here, once, and never replaced.
//
// Every operation is blocking file work (run it off the event loop); every failure is a
// KeychainRefusal, whose status is a number, never a sentence.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <openssl/evp.h>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/data_protection.hpp"

namespace pexa_store::keychain {

using pexa_core::crypto::SecretBytes;
using pexa_core::crypto::SecretKey;

struct KeychainRefusal {
  // The system refused an add, a read, a replacement or a removal (an errno, a protection
  // status, or -1 where the failure carries no number).
  struct Refused {
    std::int32_t status = -1;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  // A value is filed under the name and is not the size it must be; it is left alone.
  struct WrongSize {
    std::uint32_t filed = 0;
    std::uint32_t expected = 0;
    friend bool operator==(const WrongSize&, const WrongSize&) = default;
  };
  // A value is filed and cannot be read back.
  struct Unreadable {
    std::int32_t status = -1;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  struct NoEntropy { friend bool operator==(const NoEntropy&, const NoEntropy&) = default; };
  // The right size, yet not a key this machine can sign with.
  struct NotAKey { friend bool operator==(const NotAKey&, const NotAKey&) = default; };
  // The operation ended abnormally; whether it took effect cannot be told.
  struct DidNotFinish { friend bool operator==(const DidNotFinish&, const DidNotFinish&) = default; };
  // Kept for the page's table; nothing on this platform yields these two.
  struct NotMoved {
    std::optional<std::int32_t> status;
    friend bool operator==(const NotMoved&, const NotMoved&) = default;
  };
  struct Unsupported { friend bool operator==(const Unsupported&, const Unsupported&) = default; };
  // No keyring answered: the session has no bus, or nothing on it serves secrets. Nothing can be
  // filed or read until one runs.
  struct NoKeychain { friend bool operator==(const NoKeychain&, const NoKeychain&) = default; };

  std::variant<Refused, WrongSize, Unreadable, NoEntropy, NotAKey, DidNotFinish, NotMoved, Unsupported, NoKeychain>
      arm;

  // "Refused { status: 5 }", "NoEntropy", ...
  std::string text() const;
  // {"fault":"refused","detail":{"status":5}}, {"fault":"no-entropy"}, ...
  pexa_core::json::Ordered wire() const;
  friend bool operator==(const KeychainRefusal&, const KeychainRefusal&) = default;
};

template <class T>
using Answer = pexa_core::Result<T, KeychainRefusal>;

// What the operations work against.
struct Keychain {
  // The secrets folder, or none when it cannot be located.
  std::function<std::optional<std::filesystem::path>()> locate;
  std::shared_ptr<pexa_platform::MasterKeySource> master_key;
  // Fills the bytes from the system's random source; false when it fails.
  std::function<bool(std::span<std::uint8_t>)> random;
};

// The application-data folder's "secrets", the Secret Service's master key and the system's
// random source.
Keychain system_keychain();

inline constexpr std::string_view kRosterKeyItem = "roster.key";
inline constexpr std::string_view kDeviceSeedItem = "device.seed";
inline constexpr std::uint32_t kDrawnBytes = 32;

// ---- the blocking steps ----

// The secrets folder, or Refused { status: -1 }.
Answer<std::filesystem::path> secrets_dir(const Keychain& kc);
// "item." + the name with every byte but a-z, 0-9, "-", "." and "_" written "%XX" + ".sealed".
std::string item_file_name(std::string_view name);

// Absent, the value, or a refusal. Never creates the folder.
Answer<std::optional<SecretBytes>> read_secret(const Keychain& kc, std::string_view name);
// Files the value through a pending file renamed over the item.
Answer<pexa_core::Unit> write_secret(const Keychain& kc, std::string_view name, std::string_view value);
// Removes the item; an absent item or folder is done.
Answer<pexa_core::Unit> delete_secret(const Keychain& kc, std::string_view name);
// Writes "pending." + 32 hex digits (created new, flushed) and answers its path.
Answer<std::filesystem::path> write_secret_file(const Keychain& kc, const std::filesystem::path& folder,
                                                std::string_view protected_bytes);

struct GetOrCreate {
  bool created = false;
  SecretBytes value;
};
// The 32 bytes filed under the name, drawing and filing them (by hard link, so an item is never
// overwritten) when none are. An item in the way that cannot be read, or is not 32 bytes, is
// reported and left as it is.
Answer<GetOrCreate> get_or_create(const Keychain& kc, const std::filesystem::path& folder, std::string_view name);

// ---- the operations the rest of the program calls ----

Answer<std::optional<SecretBytes>> read_item(const Keychain& kc, std::string_view name);
Answer<pexa_core::Unit> store_item(const Keychain& kc, std::string_view name, SecretBytes value);
Answer<pexa_core::Unit> remove_item(const Keychain& kc, std::string_view name);
// The 32-byte roster key, created on first use.
Answer<SecretKey> roster_key(const Keychain& kc);

// This machine's ECDSA P-256 signing key, made from "device.seed" (created on first use).
class DeviceKey {
 public:
  explicit DeviceKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}
  EVP_PKEY* get() const { return key_.get(); }
  // The public point, uncompressed (65 bytes: 0x04, x, y).
  std::string public_key() const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};
// The key of a 32-byte big-endian private scalar, or NotAKey for zero or a value not below the
// curve's order.
Answer<DeviceKey> device_key_of(const std::array<std::uint8_t, 32>& seed);
Answer<DeviceKey> device_seed(const Keychain& kc);

// ---- the launch mint ----

struct RosterKeyStatus {
  struct Created { friend bool operator==(const Created&, const Created&) = default; };
  struct Preexisting { friend bool operator==(const Preexisting&, const Preexisting&) = default; };
  struct Refused {
    KeychainRefusal refusal;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  std::variant<Created, Preexisting, Refused> arm;
  // {"state":"created"}, {"state":"preexisting"}, {"state":"refused","message":{refusal}}
  pexa_core::json::Ordered wire() const;
  friend bool operator==(const RosterKeyStatus&, const RosterKeyStatus&) = default;
};

// Makes sure the roster key exists; the key itself is wiped and dropped.
RosterKeyStatus load_roster_key_at_start(const Keychain& kc);

// The receiving end of the roster-key thread's single-value channel: empty until the thread
// publishes, then its one outcome for the rest of the process; closed empty when the thread
// ended without publishing.
class RosterKeyReceiver {
 public:
  struct Slot;
  explicit RosterKeyReceiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  // The outcome when published; nothing yet (or never, when closed empty).
  std::optional<RosterKeyStatus> try_get() const;
  // Waits for the outcome; nothing when the channel closed empty.
  std::optional<RosterKeyStatus> wait() const;

 private:
  std::shared_ptr<Slot> slot_;
};

// The sending end: publishes once; dropping it closes the channel, empty when nothing was
// published. Movable, not copyable.
class RosterKeySender {
 public:
  explicit RosterKeySender(std::shared_ptr<RosterKeyReceiver::Slot> slot) : slot_(std::move(slot)) {}
  RosterKeySender(RosterKeySender&&) noexcept = default;
  RosterKeySender& operator=(RosterKeySender&&) = delete;
  RosterKeySender(const RosterKeySender&) = delete;
  RosterKeySender& operator=(const RosterKeySender&) = delete;
  ~RosterKeySender();
  void publish(RosterKeyStatus outcome);

 private:
  std::shared_ptr<RosterKeyReceiver::Slot> slot_;
};

// A fresh channel, empty and open.
std::pair<RosterKeySender, RosterKeyReceiver> roster_key_channel();

// Starts the roster-key thread (2 MiB stack, never joined), which runs the launch mint and
// publishes its outcome; or the system's text when the thread cannot be started.
pexa_core::Result<RosterKeyReceiver, std::string> start_roster_key_thread(Keychain kc);

}  // namespace pexa_store::keychain

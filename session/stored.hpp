#pragma once
// A sign-in outlives the process in two kinds of secret item: the accounts index
// ("accounts.index": every login kept on this machine, in the order first kept, and which one is
// selected) and one stored session per account ("session.gotphoto.{handle}": the platform tokens,
// the studios and the client pair the tokens were granted to). Nothing is cached: every lookup
// reads and unprotects the items afresh, and their raw bytes are wiped.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "session/account.hpp"
#include "session/client_pair.hpp"
#include "session/direct.hpp"
#include "session/view.hpp"
#include "store/caches/keychain.hpp"

namespace pexa_session::signin {

using account::AccountHandle;
using direct::DirectSession;
using pexa_core::Unit;
using pexa_core::crypto::SecretBytes;
using pexa_store::keychain::Answer;
using pexa_store::keychain::DeviceKey;

// One kept login: its handle, the studios it reached when last kept, and the login as typed
// (normalised), the one string an operator recognises as themselves.
struct AccountRecord {
  AccountHandle id;
  std::vector<std::int64_t> studios;
  std::string label;
  friend bool operator==(const AccountRecord&, const AccountRecord&) = default;
};

struct AccountIndex {
  std::vector<AccountRecord> accounts;
  std::optional<AccountHandle> selected;

  // The record "selected" names, if any.
  const AccountRecord* selected_record() const;
  void clear_selected() { selected.reset(); }
  // Replaces the record with the same id in place, or appends it; then selects it.
  void keep_selected(AccountRecord record);
  friend bool operator==(const AccountIndex&, const AccountIndex&) = default;
};

// {"accounts":[{"id","provider":"got_photo","studios","label"}...],"selected":handle|null}
std::string write_index(const AccountIndex& index);
// Any key order, unknown keys ignored; white space around the object only; nothing when damaged.
std::optional<AccountIndex> read_index(std::string_view text);

// A stored session: the session record and the client pair it was granted to.
struct StoredSession {
  DirectSession session;
  ClientPair pair;
  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// {"format":"desktop.direct.v1","session":"<direct.v1 text>","pair":"<pair reply text>"}
std::string write_stored(const StoredSession& stored);
std::optional<StoredSession> read_stored(std::string_view text);

inline constexpr std::string_view kIndexItem = "accounts.index";
std::string session_item(const AccountHandle& account);

// Where the sign-in files its items, and the device key its client-pair requests are signed with.
class SecretItems {
 public:
  virtual ~SecretItems() = default;
  virtual Answer<std::optional<SecretBytes>> read(std::string_view name) = 0;
  virtual Answer<Unit> store(std::string_view name, SecretBytes value) = 0;
  virtual Answer<Unit> remove(std::string_view name) = 0;
  virtual Answer<DeviceKey> device_key() = 0;
};

// The machine's keychain.
std::shared_ptr<SecretItems> keychain_items(pexa_store::keychain::Keychain keychain);

// ---- Item operations ----

pexa_core::Result<AccountIndex, AccountsFault> read_accounts_index(SecretItems& items);
Answer<Unit> write_accounts_index(SecretItems& items, const AccountIndex& index);

struct NoSession {};
struct DamagedSession {};
using SessionRead = std::variant<NoSession, DamagedSession, StoredSession>;

// None (absent, or refused by the store), damaged, or the stored session.
SessionRead read_session(SecretItems& items, const AccountHandle& account);
Answer<Unit> keep_session(SecretItems& items, const StoredSession& stored);
Answer<Unit> release_session(SecretItems& items, const AccountHandle& account);

// The selected account's stored session.
struct HeldNone {};
struct HeldDamaged {
  AccountRecord record;
};
struct HeldPresent {
  AccountRecord record;
  StoredSession stored;
};
using HeldSession = std::variant<HeldNone, HeldDamaged, HeldPresent>;

HeldSession held_session(SecretItems& items);

}  // namespace pexa_session::signin

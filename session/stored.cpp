#include "session/stored.hpp"

#include <algorithm>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "session/members.hpp"

namespace pexa_session::signin {
namespace {

namespace json = pexa_core::json;
namespace keychain = pexa_store::keychain;

std::optional<AccountRecord> read_record(const json::Value& v) {
  std::vector<Slot> slots = {{"id"}, {"provider"}, {"studios"}, {"label"}};
  if (!collect(v, slots)) return std::nullopt;
  if (!slots[0].value || !slots[1].value || !slots[2].value || !slots[3].value) return std::nullopt;
  auto id = account::read_handle(*slots[0].value);
  auto studios = read_ids(*slots[2].value);
  if (!id || !studios) return std::nullopt;
  if (!slots[1].value->is_string() || slots[1].value->string != "got_photo") return std::nullopt;
  if (!slots[3].value->is_string()) return std::nullopt;
  return AccountRecord{std::move(id).value(), std::move(*studios), slots[3].value->string};
}

class KeychainItems final : public SecretItems {
 public:
  explicit KeychainItems(keychain::Keychain kc) : kc_(std::move(kc)) {}
  Answer<std::optional<SecretBytes>> read(std::string_view name) override { return keychain::read_item(kc_, name); }
  Answer<Unit> store(std::string_view name, SecretBytes value) override {
    return keychain::store_item(kc_, name, std::move(value));
  }
  Answer<Unit> remove(std::string_view name) override { return keychain::remove_item(kc_, name); }
  Answer<DeviceKey> device_key() override { return keychain::device_seed(kc_); }

 private:
  keychain::Keychain kc_;
};

}  // namespace

const AccountRecord* AccountIndex::selected_record() const {
  if (!selected) return nullptr;
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const AccountRecord& r) { return r.id == *selected; });
  return it == accounts.end() ? nullptr : &*it;
}

void AccountIndex::keep_selected(AccountRecord record) {
  selected = record.id;
  const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const AccountRecord& r) { return r.id == record.id; });
  if (it != accounts.end()) {
    *it = std::move(record);
  } else {
    accounts.push_back(std::move(record));
  }
}

std::string write_index(const AccountIndex& index) {
  json::Ordered accounts = json::Ordered::array();
  for (const AccountRecord& r : index.accounts) {
    json::Ordered record = json::Ordered::object();
    record["id"] = r.id.text();
    record["provider"] = "got_photo";
    record["studios"] = r.studios;
    record["label"] = r.label;
    accounts.push_back(std::move(record));
  }
  json::Ordered out = json::Ordered::object();
  out["accounts"] = std::move(accounts);
  out["selected"] = index.selected ? json::Ordered(index.selected->text()) : json::Ordered(nullptr);
  return json::compact(out);
}

std::optional<AccountIndex> read_index(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  std::vector<Slot> slots = {{"accounts"}, {"selected"}};
  if (!collect(*v, slots) || !slots[0].value || !slots[0].value->is_array()) return std::nullopt;
  AccountIndex index;
  for (const json::Value& item : slots[0].value->items) {
    auto record = read_record(item);
    if (!record) return std::nullopt;
    index.accounts.push_back(std::move(*record));
  }
  if (const json::Value* selected = present(slots[1])) {
    auto handle = account::read_handle(*selected);
    if (!handle) return std::nullopt;
    index.selected = std::move(handle).value();
  }
  return index;
}

std::string write_stored(const StoredSession& stored) {
  std::string session = direct::write_session(stored.session);
  json::Ordered out = json::Ordered::object();
  out["format"] = "desktop.direct.v1";
  out["session"] = session;
  out["pair"] = stored.pair.text;
  std::string text = json::compact(out);
  pexa_core::crypto::wipe(session);
  pexa_core::crypto::wipe(out["session"].get_ref<std::string&>());
  pexa_core::crypto::wipe(out["pair"].get_ref<std::string&>());
  return text;
}

std::optional<StoredSession> read_stored(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  std::vector<Slot> slots = {{"format"}, {"session"}, {"pair"}};
  if (!collect(*v, slots)) return std::nullopt;
  for (const Slot& s : slots) {
    if (!s.value || !s.value->is_string()) return std::nullopt;
  }
  if (slots[0].value->string != "desktop.direct.v1") return std::nullopt;
  auto session = direct::read_session(slots[1].value->string);
  auto pair = parse_client_pair(200, slots[2].value->string);
  if (!session || !pair) return std::nullopt;
  return StoredSession{std::move(*session), std::move(pair).value()};
}

std::string session_item(const AccountHandle& account) { return "session.gotphoto." + account.text(); }

std::shared_ptr<SecretItems> keychain_items(pexa_store::keychain::Keychain keychain) {
  return std::make_shared<KeychainItems>(std::move(keychain));
}

pexa_core::Result<AccountIndex, AccountsFault> read_accounts_index(SecretItems& items) {
  auto read = items.read(kIndexItem);
  if (!read) return pexa_core::err(AccountsFault{AccountsFault::Refused{read.error()}});
  if (!*read) return AccountIndex{};
  auto index = read_index((*read)->bytes());
  if (!index) return pexa_core::err(AccountsFault{AccountsFault::Damaged{}});
  return std::move(*index);
}

Answer<Unit> write_accounts_index(SecretItems& items, const AccountIndex& index) {
  return items.store(kIndexItem, SecretBytes(write_index(index)));
}

SessionRead read_session(SecretItems& items, const AccountHandle& account) {
  auto read = items.read(session_item(account));
  if (!read || !*read) return NoSession{};
  auto stored = read_stored((*read)->bytes());
  if (!stored) return DamagedSession{};
  return std::move(*stored);
}

Answer<Unit> keep_session(SecretItems& items, const StoredSession& stored) {
  return items.store(session_item(stored.session.account), SecretBytes(write_stored(stored)));
}

Answer<Unit> release_session(SecretItems& items, const AccountHandle& account) {
  return items.remove(session_item(account));
}

HeldSession held_session(SecretItems& items) {
  auto index = read_accounts_index(items);
  if (!index) return HeldNone{};
  const AccountRecord* selected = index->selected_record();
  if (!selected) return HeldNone{};
  AccountRecord record = *selected;
  SessionRead read = read_session(items, record.id);
  if (std::holds_alternative<DamagedSession>(read)) return HeldDamaged{std::move(record)};
  if (auto* stored = std::get_if<StoredSession>(&read); stored && stored->session.account == record.id) {
    return HeldPresent{std::move(record), std::move(*stored)};
  }
  return HeldNone{};
}

}  // namespace pexa_session::signin

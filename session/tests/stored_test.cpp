#include "session/stored.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pexa_session::signin {
namespace {

using account::AccountHandle;

AccountHandle h(std::string_view t) { return *AccountHandle::parse(t); }

// Items held in memory, as the keychain would hand them back.
class MemItems final : public SecretItems {
 public:
  std::map<std::string, std::string, std::less<>> items;
  Answer<std::optional<SecretBytes>> read(std::string_view name) override {
    auto it = items.find(name);
    if (it == items.end()) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(SecretBytes(it->second));
  }
  Answer<Unit> store(std::string_view name, SecretBytes value) override {
    items[std::string(name)] = std::string(value.bytes());
    return Unit{};
  }
  Answer<Unit> remove(std::string_view name) override {
    items.erase(std::string(name));
    return Unit{};
  }
  Answer<DeviceKey> device_key() override { return pexa_core::err(pexa_store::keychain::KeychainRefusal{pexa_store::keychain::KeychainRefusal::NoEntropy{}}); }
};

const std::string kPair = R"({"version":"v1","client_id":"id","client_secret":"sec"})";

std::string stored_text(const std::string& account, const std::string& extra_session = "",
                        const std::string& pair = kPair, const std::string& format = "desktop.direct.v1") {
  std::string session = R"({"format":"direct.v1","account":")" + account +
                        R"(","provider":"got_photo","studios":[5],"access_token":"at","token_type":"Bearer","access_expires_at_ms":10)" +
                        extra_session + "}";
  auto esc = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  return "{\"format\":" + esc(format) + ",\"session\":" + esc(session) + ",\"pair\":" + esc(pair) + "}";
}

// The index is read strictly where a wrong record could select another login, and leniently where
// a later build may add keys.
TEST(StoredItems, TheIndexReadsAndWritesAsKept) {
  const std::string rec = R"({"id":"abc","provider":"got_photo","studios":[1,-2],"label":"anna"})";
  struct Row { std::string what; std::string text; bool reads; };
  const std::string h64(64, 'a');
  for (const Row& r : std::vector<Row>{
           {"plain", R"({"accounts":[)" + rec + R"(],"selected":"abc"})", true},
           {"keys reversed, unknown keys", R"({"x":1,"selected":null,"accounts":[{"label":"a","z":0,"studios":[],"provider":"got_photo","id":"q"}]})", true},
           {"selected missing", R"({"accounts":[]})", true},
           {"trailing white", " \t\r\n{\"accounts\":[]}\n \r\t", true},
           {"letter after", R"({"accounts":[]}x)", false},
           {"repeated key", R"({"accounts":[],"accounts":[]})", false},
           {"accounts missing", R"({"selected":null})", false},
           {"record missing label", R"({"accounts":[{"id":"q","provider":"got_photo","studios":[]}]})", false},
           {"gotphoto", R"({"accounts":[{"id":"q","provider":"gotphoto","studios":[],"label":"a"}]})", false},
           {"studio string", R"({"accounts":[{"id":"q","provider":"got_photo","studios":["1"],"label":"a"}]})", false},
           {"studio fraction", R"({"accounts":[{"id":"q","provider":"got_photo","studios":[1.5],"label":"a"}]})", false},
           {"label number", R"({"accounts":[{"id":"q","provider":"got_photo","studios":[],"label":5}]})", false},
           {"handle 64", R"({"accounts":[{"id":")" + h64 + R"(","provider":"got_photo","studios":[],"label":"a"}]})", true},
           {"handle 65", R"({"accounts":[{"id":")" + h64 + R"(a","provider":"got_photo","studios":[],"label":"a"}]})", false},
           {"handle empty", R"({"accounts":[{"id":"","provider":"got_photo","studios":[],"label":"a"}]})", false},
           {"handle dot", R"({"accounts":[{"id":"a.b","provider":"got_photo","studios":[],"label":"a"}]})", false},
           {"selected bad handle", R"({"accounts":[],"selected":"a b"})", false},
           {"repeated key in record", R"({"accounts":[{"id":"q","id":"q","provider":"got_photo","studios":[],"label":"a"}]})", false},
           {"empty", "", false},
       }) {
    EXPECT_EQ(read_index(r.text).has_value(), r.reads) << r.what;
  }
  AccountIndex idx = *read_index(R"({"accounts":[)" + rec + R"(],"selected":"abc"})");
  EXPECT_EQ(write_index(idx), R"({"accounts":[{"id":"abc","provider":"got_photo","studios":[1,-2],"label":"anna"}],"selected":"abc"})");
  idx.clear_selected();
  EXPECT_EQ(write_index(idx), R"({"accounts":[{"id":"abc","provider":"got_photo","studios":[1,-2],"label":"anna"}],"selected":null})");
  idx.keep_selected(AccountRecord{h("zz"), {3}, "bob"});
  idx.keep_selected(AccountRecord{h("abc"), {9}, "anne"});
  ASSERT_EQ(idx.accounts.size(), 2u);
  EXPECT_EQ(idx.accounts[0], (AccountRecord{h("abc"), {9}, "anne"}));
  EXPECT_EQ(idx.selected, h("abc"));
}

TEST(StoredItems, AStoredSessionReadsOnlyWhole) {
  EXPECT_TRUE(read_stored(stored_text("abc")));
  EXPECT_FALSE(read_stored(stored_text("abc")).value().session.refresh_token);
  EXPECT_FALSE(read_stored(stored_text("abc", R"(,"refresh_token":null)"))->session.refresh_token);
  EXPECT_EQ(read_stored(stored_text("abc", R"(,"refresh_token":"rt")"))->session.refresh_token, "rt");
  EXPECT_FALSE(read_stored(stored_text("abc", "", kPair, "desktop.direct.v2")));
  EXPECT_FALSE(read_stored(stored_text("abc", "", R"({"version":"v1","client_id":"id","client_secret":")" + std::string(513, 's') + "\"}")));
  EXPECT_TRUE(read_stored(stored_text("abc", "", R"({"version":"v1","client_id":"id","client_secret":")" + std::string(512, 's') + "\"}")));
  EXPECT_FALSE(read_stored(stored_text("abc") + "x"));
  EXPECT_TRUE(read_stored(stored_text("abc") + " \n"));
  EXPECT_EQ(read_stored(stored_text("abc"))->pair.text, kPair);
  // Another key order and an unknown key.
  const std::string s = stored_text("abc");
  EXPECT_TRUE(read_stored("{\"extra\":[1]," + s.substr(1)));
  // The written form, keys in their order.
  auto st = *read_stored(stored_text("abc", R"(,"refresh_token":"rt")"));
  EXPECT_EQ(write_stored(st).rfind(R"({"format":"desktop.direct.v1","session":"{\"format\":\"direct.v1\",\"account\":\"abc\",\"provider\":\"got_photo\",\"studios\":[5],\"access_token\":\"at\",\"token_type\":\"Bearer\",\"access_expires_at_ms\":10,\"refresh_token\":\"rt\"}","pair":)", 0), 0u) << write_stored(st);
  EXPECT_EQ(session_item(h("abc")), "session.gotphoto.abc");
}

// The held session is the selected login's, and only when its item names that login inside.
TEST(StoredItems, TheHeldSessionIsTheSelectedLoginsOwn) {
  MemItems items;
  EXPECT_TRUE(std::holds_alternative<HeldNone>(held_session(items)));
  const std::string rec = R"({"id":"abc","provider":"got_photo","studios":[1],"label":"anna"})";
  items.items["accounts.index"] = R"({"accounts":[)" + rec + R"(],"selected":"nobody"})";
  EXPECT_TRUE(std::holds_alternative<HeldNone>(held_session(items)));
  items.items["accounts.index"] = R"({"accounts":[)" + rec + R"(],"selected":"abc"})";
  EXPECT_TRUE(std::holds_alternative<HeldNone>(held_session(items)));
  items.items["session.gotphoto.abc"] = stored_text("other");
  EXPECT_TRUE(std::holds_alternative<HeldNone>(held_session(items)));
  items.items["session.gotphoto.abc"] = stored_text("abc", "", kPair, "x");
  EXPECT_TRUE(std::holds_alternative<HeldDamaged>(held_session(items)));
  items.items["session.gotphoto.abc"] = stored_text("abc");
  EXPECT_TRUE(std::holds_alternative<HeldPresent>(held_session(items)));
  items.items["accounts.index"] = "";
  auto r = read_accounts_index(items);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<HeldNone>(held_session(items)));
}

}  // namespace
}  // namespace pexa_session::signin

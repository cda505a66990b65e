#include "store/caches/keychain.hpp"

#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/text.hpp"
#include "platform/file.hpp"
#include "platform/random.hpp"
#include "platform/tests/temp_dir.hpp"
#include "store/tests/test_files.hpp"

namespace pexa_store::keychain {
namespace {

namespace fs = std::filesystem;
using pexa_platform::testing::TempDir;
using testing::folder_holds;
using testing::names_in;
using testing::slurp;

struct Fixture {
  TempDir dir;
  fs::path folder = dir / "app" / "secrets";
  std::shared_ptr<pexa_platform::MasterKeySource> master = pexa_platform::in_process_master_key();
  std::atomic<bool> entropy{true};
  Keychain kc{[this]() -> std::optional<fs::path> { return folder; }, master,
              [this](std::span<std::uint8_t> out) {
                if (!entropy) return false;
                return pexa_platform::random_bytes(out).ok();
              }};
};



TEST(Keychain, ItemFileNames) {
  EXPECT_EQ(item_file_name("roster.key"), "item.roster.key.sealed");
  EXPECT_EQ(item_file_name("Roster Key"), "item.%52oster%20%4Bey.sealed");
  EXPECT_EQ(item_file_name("cl\xc3\xa9"), "item.cl%C3%A9.sealed");
  EXPECT_EQ(item_file_name("../x/y"), "item...%2Fx%2Fy.sealed");
}

TEST(Keychain, PendingFileNamedByItsDraw) {
  Fixture f;
  auto pending = write_secret_file(f.kc, f.folder, "sealed bytes");
  ASSERT_TRUE(pending);
  const std::string name = pending->filename().string();
  ASSERT_EQ(name.size(), std::string("pending.").size() + 32);
  EXPECT_EQ(name.rfind("pending.", 0), 0u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  EXPECT_EQ(slurp(*pending), "sealed bytes");
}

TEST(Keychain, StoreReadReplaceRemove) {
  Fixture f;
  auto absent = read_item(f.kc, "session.a");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_FALSE(fs::exists(f.folder));  // reading never creates the folder
  EXPECT_TRUE(remove_item(f.kc, "session.a"));

  ASSERT_TRUE(store_item(f.kc, "Session Ä", SecretBytes(std::string("token-one\0x", 11))));
  EXPECT_EQ((fs::status(f.folder).permissions() & fs::perms::all), fs::perms::owner_all);
  const fs::path item = f.folder / "item.%53ession%20%C3%84.sealed";
  const std::string filed = slurp(item);
  EXPECT_EQ(filed.find("token-one"), std::string::npos);
  EXPECT_EQ((*read_item(f.kc, "Session Ä"))->bytes(), std::string("token-one\0x", 11));

  ASSERT_TRUE(store_item(f.kc, "Session Ä", SecretBytes(std::string("token-two"))));
  EXPECT_EQ((*read_item(f.kc, "Session Ä"))->bytes(), "token-two");
  EXPECT_EQ(names_in(f.folder), (std::vector<std::string>{"item.%53ession%20%C3%84.sealed"}));

  ASSERT_TRUE(remove_item(f.kc, "Session Ä"));
  EXPECT_FALSE((*read_item(f.kc, "Session Ä")).has_value());
}

// The Secret Service's creation lock lies in the secrets folder, so on a first launch the folder
// may already stand, made with the usual permissions, before the first item is written.
TEST(Keychain, TheSecretsFolderIsTheOwnersAloneEvenWhenItAlreadyStood) {
  const auto owner_only = [](const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::all) == fs::perms::owner_all;
  };
  Fixture f;
  fs::create_directories(f.folder);
  fs::permissions(f.folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  ASSERT_FALSE(owner_only(f.folder));
  ASSERT_TRUE(store_item(f.kc, "a", SecretBytes(std::string("v"))));
  EXPECT_TRUE(owner_only(f.folder));

  Fixture g;
  fs::create_directories(g.folder);
  fs::permissions(g.folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(roster_key(g.kc));
  EXPECT_TRUE(owner_only(g.folder));
}

TEST(Keychain, ValuesThatDoNotOpenAreUnreadable) {
  Fixture f;
  ASSERT_TRUE(store_item(f.kc, "a", SecretBytes(std::string("value"))));
  fs::copy_file(f.folder / item_file_name("a"), f.folder / item_file_name("b"));
  std::ofstream(f.folder / item_file_name("empty"));
  for (const char* name : {"b", "empty"}) {
    auto r = read_item(f.kc, name);
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(std::holds_alternative<KeychainRefusal::Unreadable>(r.error().arm)) << r.error().text();
  }
}

TEST(Keychain, GetOrCreateDrawsOnceAndNeverReplaces) {
  Fixture f;
  auto first = get_or_create(f.kc, f.folder, "roster.key");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->value.size(), 32u);
  auto again = get_or_create(f.kc, f.folder, "roster.key");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->value, first->value);
  EXPECT_EQ(names_in(f.folder), (std::vector<std::string>{"item.roster.key.sealed"}));

  // A 16-byte key in the way is reported and left exactly as it is.
  Fixture g;
  ASSERT_TRUE(store_item(g.kc, "roster.key", SecretBytes(std::string(16, 'x'))));
  const std::string before = slurp(g.folder / "item.roster.key.sealed");
  EXPECT_EQ(roster_key(g.kc).error(), (KeychainRefusal{KeychainRefusal::WrongSize{16, 32}}));
  EXPECT_EQ(load_roster_key_at_start(g.kc),
            (RosterKeyStatus{RosterKeyStatus::Refused{{KeychainRefusal::WrongSize{16, 32}}}}));
  EXPECT_EQ(slurp(g.folder / "item.roster.key.sealed"), before);
  EXPECT_EQ(names_in(g.folder), (std::vector<std::string>{"item.roster.key.sealed"}));

  // One that cannot be unprotected likewise.
  std::ofstream(f.folder / "item.other.sealed") << "damaged";
  auto damaged = get_or_create(f.kc, f.folder, "other");
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(std::holds_alternative<KeychainRefusal::Unreadable>(damaged.error().arm));
  EXPECT_EQ(slurp(f.folder / "item.other.sealed"), "damaged");

  // A pending file left by an interrupted write is passed over.
  std::ofstream(f.folder / "pending.00000000000000000000000000000000") << "left over";
  EXPECT_FALSE(get_or_create(f.kc, f.folder, "roster.key")->created);
  EXPECT_FALSE(get_or_create(f.kc, f.folder, "fresh")->value.bytes().empty());
}

TEST(Keychain, ParallelCreatorsEndWithOneKey) {
  Fixture f;
  constexpr int kThreads = 8;
  std::vector<std::string> values(kThreads);
  std::atomic<int> created{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto r = get_or_create(f.kc, f.folder, "roster.key");
      if (!r) {
        ++failed;
        return;
      }
      if (r->created) ++created;
      values[i] = r->value.bytes();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(created.load(), 1);
  for (const auto& v : values) EXPECT_EQ(v, values[0]);
  EXPECT_EQ(names_in(f.folder), (std::vector<std::string>{"item.roster.key.sealed"}));
}

TEST(Keychain, RefusalsOfTheEnvironment) {
  Fixture f;
  f.kc.locate = [] { return std::optional<fs::path>(); };
  const KeychainRefusal minus_one{KeychainRefusal::Refused{-1}};
  EXPECT_EQ(read_item(f.kc, "a").error(), minus_one);
  EXPECT_EQ(store_item(f.kc, "a", SecretBytes(std::string("v"))).error(), minus_one);
  EXPECT_EQ(remove_item(f.kc, "a").error(), minus_one);
  EXPECT_EQ(roster_key(f.kc).error(), minus_one);
  EXPECT_EQ(device_seed(f.kc).error(), minus_one);
  EXPECT_EQ(load_roster_key_at_start(f.kc), (RosterKeyStatus{RosterKeyStatus::Refused{minus_one}}));

  Fixture g;
  g.entropy = false;
  const KeychainRefusal no_entropy{KeychainRefusal::NoEntropy{}};
  EXPECT_EQ(roster_key(g.kc).error(), no_entropy);
  EXPECT_EQ(store_item(g.kc, "a", SecretBytes(std::string("v"))).error(), no_entropy);
}

TEST(Keychain, NoSecretServiceMeansNothingFiled) {
  Fixture f;
  ASSERT_TRUE(store_item(f.kc, "filed", SecretBytes(std::string("v"))));
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (f.dir / "no-bus").string()).c_str(), 1);
  f.kc.master_key = pexa_platform::secret_service_master_key(f.folder / "keyring.lock");
  // No keyring is a refusal of its own, whether filing, drawing or reading back.
  const KeychainRefusal unavailable{KeychainRefusal::NoKeychain{}};
  EXPECT_EQ(store_item(f.kc, "a", SecretBytes(std::string("v"))).error(), unavailable);
  EXPECT_EQ(roster_key(f.kc).error(), unavailable);
  EXPECT_EQ(read_item(f.kc, "filed").error(), unavailable);
  std::vector<std::string> items;
  if (fs::exists(f.folder)) {
    for (const auto& n : names_in(f.folder)) {
      if ((n.rfind("item.", 0) == 0 && n != item_file_name("filed")) || n.rfind("pending.", 0) == 0) items.push_back(n);
    }
  }
  EXPECT_TRUE(items.empty());
}

TEST(Keychain, RosterKeyAndLaunchMint) {
  Fixture f;
  EXPECT_EQ(load_roster_key_at_start(f.kc), RosterKeyStatus{RosterKeyStatus::Created{}});
  EXPECT_EQ(load_roster_key_at_start(f.kc), RosterKeyStatus{RosterKeyStatus::Preexisting{}});
  auto a = roster_key(f.kc);
  auto b = roster_key(f.kc);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes(), b->bytes());
  // Only the protected form is on disk.
  EXPECT_FALSE(folder_holds(f.dir.path(), std::string(reinterpret_cast<const char*>(a->bytes().data()), 32)));
  EXPECT_FALSE(folder_holds(f.dir.path(), std::string(reinterpret_cast<const char*>(a->bytes().data()), 8)));
  EXPECT_EQ(pexa_core::json::compact(RosterKeyStatus{RosterKeyStatus::Preexisting{}}.wire()), R"({"state":"preexisting"})");
  EXPECT_EQ(pexa_core::json::compact(RosterKeyStatus{RosterKeyStatus::Refused{{KeychainRefusal::Refused{5}}}}.wire()),
            R"({"state":"refused","message":{"fault":"refused","detail":{"status":5}}})");
}

TEST(Keychain, RefusalForms) {
  struct Case {
    KeychainRefusal refusal;
    std::string text;
    std::string wire;
  } cases[] = {
      {{KeychainRefusal::Refused{5}}, "Refused { status: 5 }", R"({"fault":"refused","detail":{"status":5}})"},
      {{KeychainRefusal::WrongSize{16, 32}}, "WrongSize { filed: 16, expected: 32 }",
       R"({"fault":"wrong-size","detail":{"filed":16,"expected":32}})"},
      {{KeychainRefusal::Unreadable{-7}}, "Unreadable { status: -7 }", R"({"fault":"unreadable","detail":{"status":-7}})"},
      {{KeychainRefusal::NoEntropy{}}, "NoEntropy", R"({"fault":"no-entropy"})"},
      {{KeychainRefusal::NotAKey{}}, "NotAKey", R"({"fault":"not-a-key"})"},
      {{KeychainRefusal::DidNotFinish{}}, "DidNotFinish", R"({"fault":"did-not-finish"})"},
      {{KeychainRefusal::NotMoved{}}, "NotMoved { status: null }", R"({"fault":"not-moved","detail":{"status":null}})"},
      {{KeychainRefusal::Unsupported{}}, "Unsupported", R"({"fault":"unsupported"})"},
      {{KeychainRefusal::NoKeychain{}}, "NoKeychain", R"({"fault":"no-keychain"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.refusal.text(), c.text);
    EXPECT_EQ(pexa_core::json::compact(c.refusal.wire()), c.wire);
  }
}

std::array<std::uint8_t, 32> seed_from_hex(std::string_view h) {
  std::array<std::uint8_t, 32> s{};
  for (std::size_t i = 0; i < 32; ++i) s[i] = static_cast<std::uint8_t>(std::stoi(std::string(h.substr(2 * i, 2)), nullptr, 16));
  return s;
}

TEST(DeviceKey, MadeFromTheSeedScalar) {
  std::array<std::uint8_t, 32> one{};
  one[31] = 1;
  auto g = device_key_of(one);
  ASSERT_TRUE(g);
  EXPECT_EQ(pexa_core::text::hex(g->public_key()),
            "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
            "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
  const std::string order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
  const std::string below = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
  EXPECT_EQ(device_key_of({}).error(), KeychainRefusal{KeychainRefusal::NotAKey{}});
  EXPECT_EQ(device_key_of(seed_from_hex(order)).error(), KeychainRefusal{KeychainRefusal::NotAKey{}});
  EXPECT_TRUE(device_key_of(seed_from_hex(below)));

  Fixture f;
  auto key = device_seed(f.kc);
  ASSERT_TRUE(key);
  auto again = device_seed(f.kc);
  EXPECT_EQ(key->public_key(), again->public_key());
  // It signs, and the signature verifies.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->get()), 1);
  const unsigned char msg[] = "hello";
  unsigned char sig[128];
  std::size_t sig_len = sizeof sig;
  ASSERT_EQ(EVP_DigestSign(ctx.get(), sig, &sig_len, msg, 5), 1);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> vctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestVerifyInit(vctx.get(), nullptr, EVP_sha256(), nullptr, again->get()), 1);
  EXPECT_EQ(EVP_DigestVerify(vctx.get(), sig, sig_len, msg, 5), 1);
}

}  // namespace
}  // namespace pexa_store::keychain

namespace pexa_store::keychain {
namespace {

TEST(RosterKeyThread, PublishesTheMintOnce) {
  Fixture f;
  auto receiver = start_roster_key_thread(f.kc);
  ASSERT_TRUE(receiver);
  EXPECT_EQ(receiver->wait(), RosterKeyStatus{RosterKeyStatus::Created{}});
  EXPECT_EQ(receiver->try_get(), RosterKeyStatus{RosterKeyStatus::Created{}});
  auto later = start_roster_key_thread(f.kc);
  EXPECT_EQ(later->wait(), RosterKeyStatus{RosterKeyStatus::Preexisting{}});
}

TEST(RosterKeyThread, AMintThatEndsAbnormallyStillAnswers) {
  Fixture f;
  f.kc.locate = []() -> std::optional<fs::path> { throw std::runtime_error("gone"); };
  auto receiver = start_roster_key_thread(f.kc);
  ASSERT_TRUE(receiver);
  // A mint that throws is answered as not finished, so something is always published.
  EXPECT_EQ(receiver->wait(), (RosterKeyStatus{RosterKeyStatus::Refused{{KeychainRefusal::DidNotFinish{}}}}));
}

}  // namespace
}  // namespace pexa_store::keychain

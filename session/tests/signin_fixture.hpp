#pragma once
// A sign-in against the stand-in platform, with its secret items in a temporary folder under an
// in-process master key, and switches that make the keychain refuse.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/data_protection.hpp"
#include "platform/random.hpp"
#include "session/signin.hpp"
#include "tests/standin/platform.hpp"
#include "tests/standin/standin.hpp"
#include "tests/standin/test_ca.hpp"
#include "tests/support/fresh_child.hpp"

namespace pexa_session::signin::testing {

using namespace std::chrono_literals;
using pexa_store::keychain::KeychainRefusal;

constexpr std::int64_t kHour = 3'600'000;

// The machine's keychain, with hooks that answer for it.
class Items final : public SecretItems {
 public:
  explicit Items(pexa_store::keychain::Keychain kc) : real_(keychain_items(std::move(kc))) {}

  // 'r' read, 's' store, 'x' remove, 'd' device key; the name; answers a refusal to make, or none.
  std::function<std::optional<KeychainRefusal>(char op, const std::string& name)> refuse;
  // Replaces what a read finds, or none to read the real item.
  std::function<std::optional<std::string>(const std::string& name)> substitute;

  Answer<std::optional<SecretBytes>> read(std::string_view name) override {
    if (auto r = check('r', name)) return pexa_core::err(*r);
    if (substitute) {
      if (auto text = substitute(std::string(name))) return std::optional<SecretBytes>(SecretBytes(*text));
    }
    return real_->read(name);
  }
  Answer<Unit> store(std::string_view name, SecretBytes value) override {
    if (auto r = check('s', name)) return pexa_core::err(*r);
    return real_->store(name, std::move(value));
  }
  Answer<Unit> remove(std::string_view name) override {
    if (auto r = check('x', name)) return pexa_core::err(*r);
    return real_->remove(name);
  }
  Answer<DeviceKey> device_key() override {
    if (auto r = check('d', "device.seed")) return pexa_core::err(*r);
    return real_->device_key();
  }

 private:
  std::optional<KeychainRefusal> check(char op, std::string_view name) {
    return refuse ? refuse(op, std::string(name)) : std::nullopt;
  }
  std::shared_ptr<SecretItems> real_;
};

inline KeychainRefusal refused_with(std::int32_t status) { return KeychainRefusal{KeychainRefusal::Refused{status}}; }

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under a folder holds none of the texts.
inline void expect_nowhere(const std::filesystem::path& dir, const std::vector<std::string>& secrets) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = read_file(e.path());
    for (const std::string& s : secrets) {
      EXPECT_EQ(bytes.find(s), std::string::npos) << e.path() << " holds " << s;
    }
  }
}

// How long a stalled request is held while a case acts beside it: room for a busy machine to make
// its second call while the first still waits.
inline constexpr std::chrono::milliseconds kWhileItRuns = 3s;

// The stand-in platform's addresses a sign-in is set to.
struct PlatformAddresses {
  std::string token_endpoint;
  std::string api_base;
  std::string pair_service;
};

// The secret items under `dir`/secrets, sealed under `master`.
inline std::shared_ptr<Items> items_in(const std::filesystem::path& dir,
                                       std::shared_ptr<pexa_platform::MasterKeySource> master) {
  pexa_store::keychain::Keychain kc{[dir]() -> std::optional<std::filesystem::path> { return dir / "secrets"; },
                                    std::move(master),
                                    [](std::span<std::uint8_t> out) { return pexa_platform::random_bytes(out).ok(); }};
  return std::make_shared<Items>(std::move(kc));
}

// A sign-in's settings over the data folder `dir` and the stand-in at `at`.
inline SignInSettings settings_in(const std::filesystem::path& dir, const PlatformAddresses& at) {
  SignInSettings s;
  s.refresh_lock = dir / "refresh.lock";
  s.auth = direct::PlatformAuth{at.token_endpoint, std::string(direct::kScope)};
  s.api_base = at.api_base;
  s.pair_service = at.pair_service;
  s.lock_wait = RefreshLockWait{2s, 20ms};
  return s;
}

// What a fresh child (another copy of the program) is handed to sign in beside this process: the
// data folder, the stand-in's addresses and the secret items' master key.
inline pexa_test::Handed handed_sign_in(const std::filesystem::path& dir, const pexa_standin::Platform& platform,
                                        pexa_platform::MasterKeySource& master) {
  const auto key = master.find();
  if (!key.ok() || !key.value()) throw std::runtime_error("no master key drawn");
  const auto& bytes = key.value()->bytes();
  return {{"dir", dir.string()},
          {"token_endpoint", platform.token_endpoint()},
          {"api_base", platform.api_base()},
          {"pair_service", platform.pair_service()},
          {"master", std::string(bytes.begin(), bytes.end())}};
}

// In the child, what it was handed (`handed_sign_in`) rebuilt; nothing when the key will not do.
struct SignInHanded {
  std::filesystem::path dir;
  std::shared_ptr<pexa_platform::MasterKeySource> master;
  std::shared_ptr<Items> items;
  SignInSettings settings;
};
inline std::optional<SignInHanded> sign_in_handed(const pexa_test::Handed& handed) {
  const std::string& key = handed.at("master");
  pexa_core::crypto::AeadKey bytes{};
  if (key.size() != bytes.size()) return std::nullopt;
  std::copy(key.begin(), key.end(), bytes.begin());
  SignInHanded out;
  out.dir = handed.at("dir");
  out.master = pexa_platform::in_process_master_key(pexa_platform::MasterKey(bytes));
  pexa_core::crypto::wipe(bytes);
  out.items = items_in(out.dir, out.master);
  out.settings = settings_in(out.dir, {handed.at("token_endpoint"), handed.at("api_base"), handed.at("pair_service")});
  return out;
}

struct SignInFixture : ::testing::Test {
  pexa_standin::TempDir dir;
  pexa_standin::Standin standin;
  pexa_standin::Platform platform{standin};
  std::shared_ptr<pexa_platform::MasterKeySource> master = pexa_platform::in_process_master_key();
  transport::Transport transport = make_transport();
  std::shared_ptr<Items> items = make_items();
  std::unique_ptr<SigningIn> signing = make_signing();

  // Ten seconds leaves a busy machine room to answer; a case about the deadline itself asks for a
  // shorter one.
  static transport::Transport make_transport(std::chrono::milliseconds api_deadline = 10s) {
    transport::TransportOptions o;
    o.api_deadline = api_deadline;
    return std::move(transport::Transport::make("Pexa-Desktop/0.1.0 (test)", o)).value();
  }

  std::shared_ptr<Items> make_items() { return items_in(dir.path(), master); }

  SignInSettings settings() const {
    return settings_in(dir.path(), {platform.token_endpoint(), platform.api_base(), platform.pair_service()});
  }

  // A sign-in state of its own over the same items, as another running copy holds one.
  std::unique_ptr<SigningIn> make_signing() { return std::make_unique<SigningIn>(settings(), transport.api, items); }

  void SetUp() override { platform.add_user("anna@studio.de", "pass word&1", {42, 7}); }

  SessionView sign_in_anna(std::int64_t now_ms = 1'000'000) {
    return signing->sign_in("  anna@studio.de ", "pass word&1", now_ms);
  }

  std::optional<StoredSession> stored() {
    auto held = signing->held_session_and_record();
    if (!held) return std::nullopt;
    return held->first;
  }
};

inline const SignedIn* signed_in(const SessionView& v) { return std::get_if<SignedIn>(&v.phase.arm); }

inline bool is_signed_out(const SessionView& v) {
  return std::holds_alternative<SessionPhase::SignedOut>(v.phase.arm);
}

inline std::optional<SignInFault> fault_of(const SessionView& v) {
  if (auto* f = std::get_if<SessionStanding::Failed>(&v.standing.arm)) return f->fault;
  return std::nullopt;
}

inline SignInFault refused_fault(ProviderRefusal::Code c, std::uint16_t status = 0) {
  return SignInFault{SignInFault::Refused{ProviderRefusal{c, status}}};
}

}  // namespace pexa_session::signin::testing

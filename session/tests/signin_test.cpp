#include <future>
#include <thread>

#include "session/tests/signin_fixture.hpp"

namespace pexa_session::signin::testing {
namespace {

using pexa_standin::Reply;
using pexa_standin::Step;
using Code = ProviderRefusal::Code;

using SignIn = SignInFixture;

TEST_F(SignIn, KeepsTheIndexAndOneSessionBothSealed) {
  const SessionView v = sign_in_anna(5'000);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_EQ(*signed_in(v), (SignedIn{"anna@studio.de", {42, 7}, 5'000 + kHour, true}));
  EXPECT_FALSE(v.busy);
  EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Nothing{}});

  // The login went out normalised, the password exactly as typed.
  const auto grant = standin.log("POST", pexa_standin::Platform::kTokenPath).at(0);
  EXPECT_EQ(grant.form("username"), "anna@studio.de");
  EXPECT_EQ(grant.form("password"), "pass word&1");
  EXPECT_EQ(grant.form("client_id"), "pexa-client-1");

  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "secrets")) {
    files.push_back(e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  const auto held = stored();
  ASSERT_TRUE(held);
  ASSERT_EQ(files.size(), 3u);  // the device seed, the index, the session
  EXPECT_EQ(files[0], "item.accounts.index.sealed");
  EXPECT_EQ(files[1], "item.device.seed.sealed");
  EXPECT_EQ(files[2], "item.session.gotphoto." + held->session.account.text() + ".sealed");
  EXPECT_EQ(held->session.account.text().size(), 32u);
  EXPECT_EQ(held->session.refresh_token, "rt-1");
  EXPECT_EQ(held->pair.version, "v1");

  expect_nowhere(dir.path(), {"pass word&1", "at-1", "rt-1", "secret one", "anna@studio.de"});
}

TEST_F(SignIn, ALoginOfNothingVisibleAsksNothing) {
  const SessionView v = signing->sign_in("\xE2\x80\x8B", "pw", 0);
  EXPECT_EQ(fault_of(v), SignInFault{SignInFault::NoLogin{}});
  EXPECT_TRUE(is_signed_out(v));
  EXPECT_FALSE(v.busy);
  EXPECT_TRUE(standin.log().empty());
}

TEST_F(SignIn, RefusalsOfTheGrantAndTheAccountsRead) {
  struct Case {
    const char* name;
    std::function<void(pexa_standin::Standin&)> script;
    std::string password;
    SignInFault fault;
    std::chrono::milliseconds deadline = 10s;
  };
  const Case cases[] = {
      {"wrong password", [](auto&) {}, "nope", refused_fault(Code::CredentialsRefused)},
      {"401 invalid_request", [](auto& s) {
         s.script("POST", pexa_standin::Platform::kTokenPath,
                  Step::answer(Reply::json(401, R"({"error":"invalid_request"})")));
       },
       "pass word&1", refused_fault(Code::CredentialsRefused)},
      {"throttled", [](auto& s) { s.script("POST", pexa_standin::Platform::kTokenPath, Step::answer(Reply::json(429, ""))); },
       "pass word&1", refused_fault(Code::ProviderUnavailable)},
      {"teapot", [](auto& s) { s.script("POST", pexa_standin::Platform::kTokenPath, Step::answer(Reply::json(418, ""))); },
       "pass word&1", refused_fault(Code::Unrecognized, 418)},
      {"grant lost", [](auto& s) { s.script("POST", pexa_standin::Platform::kTokenPath, Step::lose_reply()); },
       "pass word&1", refused_fault(Code::NoReply)},
      {"accounts 403", [](auto& s) { s.script("GET", pexa_standin::Platform::kAccountsPath, Step::answer(Reply::json(403, "{}"))); },
       "pass word&1", refused_fault(Code::StudiosNotRead)},
      {"accounts unreadable", [](auto& s) {
         s.script("GET", pexa_standin::Platform::kAccountsPath, Step::answer(Reply::json(200, R"({"id":1})")));
       },
       "pass word&1", refused_fault(Code::StudiosNotRead)},
      {"accounts time out", [](auto& s) { s.script("GET", pexa_standin::Platform::kAccountsPath, Step::stall(3s)); },
       "pass word&1", refused_fault(Code::NoReply), 1s},
      {"no studio", [](auto& s) { s.script("GET", pexa_standin::Platform::kAccountsPath, Step::answer(Reply::json(200, "[]"))); },
       "pass word&1", SignInFault{SignInFault::NoStudio{}}},
      {"pair service down", [](auto& s) { s.script("POST", pexa_standin::Platform::kPairPath, Step::drop()); },
       "pass word&1", SignInFault{SignInFault::NoPair{PairFault::CouldNotReach}}},
      {"pair service busy", [](auto& s) { s.script("POST", pexa_standin::Platform::kPairPath, Step::answer(Reply::json(503, ""))); },
       "pass word&1", SignInFault{SignInFault::NoPair{PairFault::TryLater}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin.clear_script();
    c.script(standin);
    const auto t = make_transport(c.deadline);
    SigningIn signing_here(settings(), t.api, items);
    const SessionView v = signing_here.sign_in("anna@studio.de", c.password, 0);
    EXPECT_EQ(fault_of(v), c.fault) << serialize(v);
    EXPECT_TRUE(is_signed_out(v));
    EXPECT_FALSE(v.busy);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "secrets" / "item.accounts.index.sealed"));
  }
}

TEST_F(SignIn, ARefusedClientIsAskedAgainOnlyWithANewPair) {
  platform.revoke_pair("v1");
  // The service still hands out the refused pair: one grant, then client-refused.
  SessionView v = sign_in_anna();
  EXPECT_EQ(fault_of(v), refused_fault(Code::ClientRefused));
  EXPECT_EQ(platform.grants("password"), 1u);
  const auto asks = standin.log("POST", pexa_standin::Platform::kPairPath);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0].body.find("held_version"), std::string::npos);
  EXPECT_NE(asks[1].body.find(R"("held_version":"v1")"), std::string::npos);

  // A new version: a second grant, which succeeds with the new pair.
  standin.clear_log();
  platform.issue_pair({"v2", "pexa-client-2", "secret two"});
  platform.revoke_pair("v1");
  standin.script("POST", pexa_standin::Platform::kPairPath,
                 Step::answer(Reply::json(200, R"({"version":"v1","client_id":"pexa-client-1","client_secret":"secret one"})")));
  v = sign_in_anna();
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_EQ(platform.grants("password"), 2u);
  EXPECT_EQ(stored()->pair.version, "v2");

  // Refused again with the new pair: client-refused after two grants.
  standin.clear_log();
  platform.revoke_pair("v2");
  platform.issue_pair({"v3", "pexa-client-3", "secret three"});
  platform.revoke_pair("v3");
  standin.script("POST", pexa_standin::Platform::kPairPath,
                 Step::answer(Reply::json(200, R"({"version":"v2","client_id":"pexa-client-2","client_secret":"secret two"})")));
  v = sign_in_anna();
  EXPECT_EQ(fault_of(v), refused_fault(Code::ClientRefused));
  EXPECT_EQ(platform.grants("password"), 2u);
}

// Every refusal of the client or of the grant type is met with one ask for a fresh pair; a pair of
// the same version is not tried again.
TEST_F(SignIn, RefusalsOfTheClientOrTheGrantTypeAskForAFreshPair) {
  for (const char* reply : {R"({"error":"invalid_request"})", R"({"error":"unsupported_grant_type"})",
                            R"({"error":"unauthorized_client"})", R"({"error":"invalid_scope"})"}) {
    SCOPED_TRACE(reply);
    standin.clear_log();
    standin.clear_script();
    standin.script("POST", pexa_standin::Platform::kTokenPath, Step::answer(Reply::json(400, reply)));
    const SessionView v = sign_in_anna();
    EXPECT_EQ(fault_of(v), refused_fault(Code::ClientRefused)) << serialize(v);
    EXPECT_EQ(standin.log("POST", pexa_standin::Platform::kPairPath).size(), 2u);
    EXPECT_EQ(standin.log("POST", pexa_standin::Platform::kTokenPath).size(), 1u);
  }
}

TEST_F(SignIn, ASecondSignInWhileOneRunsAnswersBusy) {
  standin.script("POST", pexa_standin::Platform::kPairPath, Step::stall(kWhileItRuns));
  auto first = std::async(std::launch::async, [&] { return sign_in_anna(); });
  ASSERT_TRUE(standin.wait_for("POST", pexa_standin::Platform::kPairPath, 1, 30s));
  const SessionView second = signing->sign_in("anna@studio.de", "pass word&1", 0);
  EXPECT_TRUE(second.busy);
  EXPECT_EQ(second.standing, SessionStanding{SessionStanding::Nothing{}});
  EXPECT_NE(signed_in(first.get()), nullptr);
  EXPECT_EQ(standin.count("POST", pexa_standin::Platform::kPairPath), 1u);
}

TEST_F(SignIn, TheSameLoginKeepsItsHandleAndAnotherCaseIsAnotherLogin) {
  ASSERT_NE(signed_in(sign_in_anna()), nullptr);
  const AccountHandle first = stored()->session.account;
  platform.set_studios("anna@studio.de", {9});
  ASSERT_NE(signed_in(signing->sign_in("anna@studio.de\xE2\x80\x8B", "pass word&1", 0)), nullptr);
  EXPECT_EQ(stored()->session.account, first);

  platform.add_user("ANNA@studio.de", "pw", {5});
  ASSERT_NE(signed_in(signing->sign_in("ANNA@studio.de", "pw", 0)), nullptr);
  const auto index = read_accounts_index(*items);
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->accounts.size(), 2u);
  EXPECT_EQ(index->accounts[0].id, first);
  EXPECT_EQ(index->accounts[0].studios, std::vector<std::int64_t>{9});
  EXPECT_NE(index->accounts[1].id, first);
  EXPECT_EQ(index->selected, index->accounts[1].id);
  // The first login's session stays filed.
  EXPECT_TRUE(std::holds_alternative<StoredSession>(read_session(*items, first)));
}

TEST_F(SignIn, WhatTheKeychainRefusesIsReported) {
  items->refuse = [](char op, const std::string& name) -> std::optional<KeychainRefusal> {
    if (op == 'd') return refused_with(-4);
    return std::nullopt;
  };
  EXPECT_EQ(fault_of(sign_in_anna()), SignInFault{SignInFault::CouldNotPrepare{refused_with(-4)}});
  EXPECT_TRUE(standin.log().empty());

  items->refuse = [](char op, const std::string& name) -> std::optional<KeychainRefusal> {
    if (op == 's' && name == "accounts.index") return refused_with(28);
    return std::nullopt;
  };
  EXPECT_EQ(fault_of(sign_in_anna()), SignInFault{SignInFault::NotKept{refused_with(28)}});
  EXPECT_FALSE(stored());

  items->refuse = [](char op, const std::string& name) -> std::optional<KeychainRefusal> {
    if (op == 's' && name.rfind("session.", 0) == 0) return refused_with(5);
    return std::nullopt;
  };
  const SessionView v = sign_in_anna();
  EXPECT_EQ(fault_of(v), SignInFault{SignInFault::NotKept{refused_with(5)}});
  EXPECT_TRUE(is_signed_out(v));
  // The index was written and selects an account without a session: signed out.
  EXPECT_FALSE(stored());

  items->refuse = nullptr;
  items->substitute = [](const std::string& name) -> std::optional<std::string> {
    if (name == "accounts.index") return std::string("{\"accounts\":[]} x");
    return std::nullopt;
  };
  EXPECT_EQ(fault_of(sign_in_anna()), SignInFault{SignInFault::Accounts{AccountsFault{AccountsFault::Damaged{}}}});
}

TEST_F(SignIn, ASignOutDuringTheNetworkPhaseKeepsNothing) {
  standin.script("GET", pexa_standin::Platform::kAccountsPath, Step::stall(kWhileItRuns));
  auto attempt = std::async(std::launch::async, [&] { return sign_in_anna(); });
  ASSERT_TRUE(standin.wait_for("GET", pexa_standin::Platform::kAccountsPath, 1, 30s));
  const SessionView out = signing->sign_out();
  EXPECT_TRUE(is_signed_out(out));
  const SessionView after = attempt.get();
  EXPECT_TRUE(is_signed_out(after));
  EXPECT_EQ(after.standing, SessionStanding{SessionStanding::Nothing{}});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "secrets" / "item.accounts.index.sealed"));
}

}  // namespace
}  // namespace pexa_session::signin::testing

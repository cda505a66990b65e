#include <future>
#include <thread>

#include "session/tests/signin_fixture.hpp"
#include "tests/support/fresh_child.hpp"

namespace pexa_session::signin::testing {
namespace {

using pexa_standin::Platform;
using pexa_standin::Reply;
using pexa_standin::Step;
using Code = ProviderRefusal::Code;

constexpr std::int64_t kT0 = 1'700'000'000'000;
constexpr std::int64_t kDay = 24 * kHour;

// Another copy of the program renewing beside the test's own: a process of its own over the same
// data folder and stand-in, its secret items under the same master key. Answers 0 when it ends
// signed in.
int renew_in_another_process(const pexa_test::Handed& handed) {
  const auto in = sign_in_handed(handed);
  if (!in) return 2;
  auto t = SignInFixture::make_transport();
  SigningIn other(in->settings, t.api, in->items);
  const SessionView v = other.restore_session(std::stoll(handed.at("now")));
  return signed_in(v) ? 0 : 1;
}
const pexa_test::ChildEntry renewing_elsewhere_entry("renewal.renew", renew_in_another_process);

struct Renewal : SignInFixture {
  // Signed in at kT0 with a token that lasts a day: expiry kT0 + 1 day, due 4 hours before.
  std::int64_t expiry = kT0 + kDay;

  // Starts another process renewing the stored session at `now`.
  pexa_test::FreshChild renewing_elsewhere(std::int64_t now) {
    pexa_test::Handed handed = handed_sign_in(dir.path(), platform, *master);
    handed.emplace("now", std::to_string(now));
    return pexa_test::FreshChild("renewal.renew", handed);
  }

  void SetUp() override {
    SignInFixture::SetUp();
    platform.set_expires_in(kDay / 1000);
    ASSERT_NE(signed_in(sign_in_anna(kT0)), nullptr);
    standin.clear_log();
  }

  std::size_t refreshes() const { return platform.grants("refresh_token"); }
};

TEST_F(Renewal, IsDueFromFourHoursBeforeExpiry) {
  SessionView v = signing->restore_session(expiry - kRenewalWindowMs - 1);
  EXPECT_NE(signed_in(v), nullptr);
  EXPECT_FALSE(v.busy);
  EXPECT_EQ(refreshes(), 0u);

  const std::int64_t now = expiry - kRenewalWindowMs;
  v = signing->restore_session(now);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(signed_in(v)->access_expires_at_ms, now + kDay);
  EXPECT_FALSE(v.busy);
  EXPECT_EQ(stored()->session.refresh_token, "rt-2");
  EXPECT_EQ(platform.refresh_tokens_posted(), std::vector<std::string>{"rt-1"});
  // The studios were read again with the new token.
  EXPECT_EQ(standin.count("GET", Platform::kAccountsPath), 1u);
  EXPECT_EQ(standin.log("GET", Platform::kAccountsPath)[0].bearer(), "at-2");
  expect_nowhere(dir.path(), {"rt-1", "rt-2", "at-2", "pass word&1"});
}

TEST_F(Renewal, AnExpiredTokenShowsRenewingWhileItRenews) {
  standin.script("POST", Platform::kTokenPath, Step::stall(kWhileItRuns));
  auto renewal = std::async(std::launch::async, [&] { return signing->restore_session(expiry); });
  ASSERT_TRUE(standin.wait_for("POST", Platform::kTokenPath, 1, 30s));
  const SessionView meanwhile = signing->restore_session(expiry);
  EXPECT_TRUE(meanwhile.busy);
  EXPECT_EQ(meanwhile.phase, SessionPhase{SessionPhase::Renewing{"anna@studio.de"}});
  EXPECT_EQ(signing->signed_in_account(), stored()->session.account);
  const SessionView done = renewal.get();
  ASSERT_NE(signed_in(done), nullptr) << serialize(done);
  EXPECT_FALSE(done.busy);
}

TEST_F(Renewal, AStudiosChangeIsKeptInTheSessionAndTheIndex) {
  platform.set_studios("anna@studio.de", {7, 42});
  const SessionView v = signing->renew_if_due(expiry - kHour);
  ASSERT_NE(signed_in(v), nullptr);
  EXPECT_EQ(signed_in(v)->studios, (std::vector<std::int64_t>{7, 42}));
  EXPECT_EQ(stored()->session.studios, (std::vector<std::int64_t>{7, 42}));
  EXPECT_EQ(read_accounts_index(*items)->accounts.at(0).studios, (std::vector<std::int64_t>{7, 42}));
}

TEST_F(Renewal, RefusalsSettleTheSessionByWhetherTheTokenIsSpent) {
  struct Case {
    const char* name;
    Step step;
    std::int64_t now;
    bool ended;
    bool renewable_after;
  };
  const Case cases[] = {
      // The grant itself refused: the session ends.
      {"invalid_grant", Step::answer(Reply::json(400, R"({"error":"invalid_grant"})")), expiry - kHour, true, false},
      // Spent without a token back: usable until it runs out, then ended.
      {"unavailable", Step::answer(Reply::json(503, "")), expiry - kHour, false, false},
      {"reply lost", Step::lose_reply(), expiry - kHour, false, false},
      {"unavailable after expiry", Step::answer(Reply::json(503, "")), expiry, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin.clear_script();
    platform.set_expires_in(kDay / 1000);
    ASSERT_NE(signed_in(sign_in_anna(kT0)), nullptr);
    const std::string spent = *stored()->session.refresh_token;
    standin.script("POST", Platform::kTokenPath, c.step);
    const SessionView v = signing->restore_session(c.now);
    if (c.ended) {
      EXPECT_TRUE(is_signed_out(v)) << serialize(v);
      EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Ended{}});
      EXPECT_FALSE(stored());
      EXPECT_FALSE(read_accounts_index(*items)->selected);
    } else {
      ASSERT_NE(signed_in(v), nullptr) << serialize(v);
      EXPECT_FALSE(signed_in(v)->renewable);
      EXPECT_EQ(stored()->session.refresh_token, std::nullopt);
      // Never sent again; at expiry the session ends.
      EXPECT_NE(signed_in(signing->restore_session(c.now + 1)), nullptr);
      EXPECT_EQ(signing->restore_session(expiry).standing, SessionStanding{SessionStanding::Ended{}});
    }
    const auto posted = platform.refresh_tokens_posted();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), spent), 1);
  }
}

TEST_F(Renewal, ARefusedClientGetsOneFreshPair) {
  platform.revoke_pair("v1");
  platform.issue_pair({"v2", "pexa-client-2", "secret two"});
  const SessionView v = signing->restore_session(expiry);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_EQ(stored()->pair.version, "v2");
  // The refused post released the token, which the second try spent.
  EXPECT_EQ(platform.refresh_tokens_posted(), (std::vector<std::string>{"rt-1", "rt-1"}));
  EXPECT_EQ(standin.log("POST", Platform::kTokenPath).at(1).form("client_id"), "pexa-client-2");
}

TEST_F(Renewal, ARefusedClientWithNoNewPairIsHeldOffForFifteenMinutes) {
  platform.revoke_pair("v1");
  SessionView v = signing->restore_session(expiry);
  EXPECT_EQ(fault_of(v), refused_fault(Code::ClientRefused)) << serialize(v);
  EXPECT_TRUE(is_signed_out(v));
  EXPECT_EQ(stored()->session.refresh_token, "rt-1");
  EXPECT_EQ(refreshes(), 1u);

  // Behind a still good token, within the hold-off: straight to the pair, nothing spent.
  platform.issue_pair({"v2", "pexa-client-2", "secret two"});
  standin.clear_log();
  v = signing->renew_held(expiry - kHour);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_EQ(refreshes(), 1u);  // with v2 only
  EXPECT_EQ(standin.log("POST", Platform::kTokenPath).at(0).form("client_id"), "pexa-client-2");
}

TEST_F(Renewal, TheHoldOffLastsFifteenMinutes) {
  platform.revoke_pair("v1");
  const std::int64_t refused_at = expiry - kHour;
  ASSERT_NE(signed_in(signing->restore_session(refused_at)), nullptr);
  ASSERT_EQ(refreshes(), 1u);
  // Within the fifteen minutes the same session goes straight to the pair: nothing is spent.
  ASSERT_NE(signed_in(signing->renew_held(refused_at + kHoldOffMs - 1)), nullptr);
  EXPECT_EQ(standin.count("POST", Platform::kTokenPath), 1u);
  // From then on the refresh token is spent first again.
  ASSERT_NE(signed_in(signing->renew_held(refused_at + kHoldOffMs)), nullptr);
  EXPECT_EQ(standin.count("POST", Platform::kTokenPath), 2u);
  EXPECT_EQ(stored()->session.refresh_token, "rt-1");
}

TEST_F(Renewal, AnotherCopyHoldingTheLockPastTheBoundSpendsNothing) {
  const RefreshLock other = lock_refresh_file(dir.path() / "refresh.lock");
  ASSERT_EQ(other.kind, RefreshLock::Kind::Held);
  SignInSettings s = settings();
  s.lock_wait = RefreshLockWait{200ms, 20ms};

  // Renewing a token that ran out: the renewal fails as renewing elsewhere.
  SigningIn expired(s, transport.api, items);
  SessionView v = expired.restore_session(expiry);
  EXPECT_EQ(fault_of(v), SignInFault{SignInFault::RenewingElsewhere{}}) << serialize(v);
  EXPECT_TRUE(is_signed_out(v));
  EXPECT_FALSE(v.busy);

  // Behind a token that still works: what is stored is shown.
  SigningIn due(s, transport.api, items);
  v = due.restore_session(expiry - kHour);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Nothing{}});
  EXPECT_FALSE(v.busy);
  EXPECT_EQ(refreshes(), 0u);
  EXPECT_EQ(stored()->session.refresh_token, "rt-1");
}

TEST_F(Renewal, ARequestThatNeverLeftKeepsTheToken) {
  SignInSettings s = settings();
  s.auth.endpoint = "http://127.0.0.1:" + std::to_string(pexa_standin::closed_port()) + "/oauth/access_token";
  SigningIn unreachable(s, transport.api, items);
  const SessionView v = unreachable.restore_session(expiry);
  EXPECT_EQ(fault_of(v), refused_fault(Code::NeverSent)) << serialize(v);
  EXPECT_EQ(stored()->session.refresh_token, "rt-1");
  // The same token may go out later.
  ASSERT_NE(signed_in(signing->restore_session(expiry)), nullptr);
  EXPECT_EQ(platform.refresh_tokens_posted(), std::vector<std::string>{"rt-1"});
}

TEST_F(Renewal, StoppingAfterTheRefreshPostNeverSendsThatTokenAgain) {
  standin.script("POST", Platform::kTokenPath, Step::stall(5s));
  pexa_test::FreshChild child = renewing_elsewhere(expiry - kHour);
  ASSERT_TRUE(standin.wait_for("POST", Platform::kTokenPath, 1, 30s));
  child.kill();

  EXPECT_EQ(stored()->session.refresh_token, std::nullopt);
  SignInFixture::signing = make_signing();
  SessionView v = signing->restore_session(expiry - kHour + 1);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_FALSE(signed_in(v)->renewable);
  EXPECT_EQ(signing->restore_session(expiry).standing, SessionStanding{SessionStanding::Ended{}});
  EXPECT_EQ(platform.refresh_tokens_posted(), std::vector<std::string>{"rt-1"});
}

TEST_F(Renewal, TwoProcessesRenewingAtOnceMakeOneRefreshRequest) {
  standin.script("POST", Platform::kTokenPath, Step::stall(400ms));
  pexa_test::FreshChild child = renewing_elsewhere(expiry - kHour);
  const SessionView mine = signing->restore_session(expiry - kHour);
  EXPECT_EQ(child.wait(), 0);
  ASSERT_NE(signed_in(mine), nullptr) << serialize(mine);
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_EQ(stored()->session.refresh_token, "rt-2");
}


// A sign-in or a sign-out while this process renews does not wait out the bound on the renewal's
// own lock: the renewing flag answers at once.
TEST_F(Renewal, TakingTheLockWhileThisProcessRenewsAnswersElsewhereAtOnce) {
  SignInSettings s = settings();
  s.lock_wait = RefreshLockWait{5s, 20ms};
  SigningIn mine(s, transport.api, items);
  standin.script("POST", Platform::kTokenPath, Step::stall(kWhileItRuns));
  auto renewal = std::async(std::launch::async, [&] { return mine.restore_session(expiry - kHour); });
  ASSERT_TRUE(standin.wait_for("POST", Platform::kTokenPath, 1, 30s));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(mine.take_refresh_lock().kind, RefreshLock::Kind::Elsewhere);
  EXPECT_LT(std::chrono::steady_clock::now() - started, s.lock_wait.bound);
  ASSERT_NE(signed_in(renewal.get()), nullptr);
  EXPECT_EQ(mine.take_refresh_lock().kind, RefreshLock::Kind::Held);
}

TEST_F(Renewal, ASignOutWhileTheTokenEndpointThinksKeepsNothing) {
  standin.script("POST", Platform::kTokenPath, Step::stall(kWhileItRuns));
  const AccountHandle anna = stored()->session.account;
  auto renewal = std::async(std::launch::async, [&] { return signing->restore_session(expiry - kHour); });
  ASSERT_TRUE(standin.wait_for("POST", Platform::kTokenPath, 1, 30s));
  EXPECT_TRUE(is_signed_out(signing->sign_out()));
  const SessionView v = renewal.get();
  EXPECT_TRUE(is_signed_out(v)) << serialize(v);
  EXPECT_TRUE(std::holds_alternative<NoSession>(read_session(*items, anna)));
}

TEST_F(Renewal, AReplyAfterANewerSignInIsStillKeptForItsAccount) {
  platform.add_user("bob", "pw", {3});
  standin.script("POST", Platform::kTokenPath, Step::stall(kWhileItRuns));
  const AccountHandle anna = stored()->session.account;
  auto renewal = std::async(std::launch::async, [&] { return signing->restore_session(expiry - kHour); });
  ASSERT_TRUE(standin.wait_for("POST", Platform::kTokenPath, 1, 30s));
  const SessionView bob = signing->sign_in("bob", "pw", expiry - kHour);
  ASSERT_NE(signed_in(bob), nullptr);
  const SessionView after = renewal.get();
  ASSERT_NE(signed_in(after), nullptr);
  EXPECT_EQ(signed_in(after)->label, "bob");

  // Anna's spent token was replaced by the one the platform handed back, which still renews.
  const auto kept = std::get<StoredSession>(read_session(*items, anna));
  ASSERT_TRUE(kept.session.refresh_token);
  EXPECT_EQ(*kept.session.refresh_token, platform.last_refresh_token("anna@studio.de"));
}

// A reply without a refresh token leaves a session that cannot renew again; studios read back as
// they were held are not written again.
TEST_F(Renewal, AReplyWithoutARefreshTokenAndTheSameStudios) {
  platform.set_refresh_tokens(false);
  int stores = 0;
  items->refuse = [&](char op, const std::string& name) -> std::optional<KeychainRefusal> {
    if (op == 's' && name.starts_with("session.")) ++stores;
    return std::nullopt;
  };
  const SessionView v = signing->renew_if_due(expiry - kHour);
  ASSERT_NE(signed_in(v), nullptr) << serialize(v);
  EXPECT_FALSE(signed_in(v)->renewable);
  EXPECT_EQ(stored()->session.refresh_token, std::nullopt);
  EXPECT_EQ(signed_in(v)->studios, (std::vector<std::int64_t>{42, 7}));
  // The write-ahead copy and the renewed session, and nothing for the studios.
  EXPECT_EQ(stores, 2);
}

TEST_F(Renewal, SessionsThatCannotRenewEndOrAreRemoved) {
  // No refresh token: shown until it runs out, then ended and released.
  platform.set_refresh_tokens(false);
  ASSERT_NE(signed_in(sign_in_anna(kT0)), nullptr);
  SessionView v = signing->restore_session(expiry - 1);
  ASSERT_NE(signed_in(v), nullptr);
  EXPECT_FALSE(signed_in(v)->renewable);
  v = signing->restore_session(expiry);
  EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Ended{}});
  EXPECT_FALSE(stored());

  // A stored session that will not read is removed, and nothing is said.
  platform.set_refresh_tokens(true);
  ASSERT_NE(signed_in(sign_in_anna(kT0)), nullptr);
  const AccountHandle anna = stored()->session.account;
  items->substitute = [&](const std::string& name) -> std::optional<std::string> {
    if (name == session_item(anna)) return std::string("{}");
    return std::nullopt;
  };
  v = signing->restore_session(kT0);
  items->substitute = nullptr;
  EXPECT_TRUE(is_signed_out(v));
  EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Nothing{}});
  EXPECT_TRUE(std::holds_alternative<NoSession>(read_session(*items, anna)));
}

TEST_F(Renewal, EndingASessionLeavesAnotherLoginSelected) {
  platform.set_refresh_tokens(false);
  ASSERT_NE(signed_in(sign_in_anna(kT0)), nullptr);
  const AccountHandle anna = stored()->session.account;
  AccountIndex other = read_accounts_index(*items).value();
  other.keep_selected(AccountRecord{*AccountHandle::parse("other"), {1}, "bob"});
  int reads = 0;
  items->substitute = [&](const std::string& name) -> std::optional<std::string> {
    // Another copy signs in as bob between the lookup and the end of anna's session.
    if (name == "accounts.index" && ++reads == 2) {
      EXPECT_TRUE(write_accounts_index(*items, other).ok());
    }
    return std::nullopt;
  };
  const SessionView v = signing->restore_session(expiry);
  items->substitute = nullptr;
  EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Ended{}});
  EXPECT_TRUE(std::holds_alternative<NoSession>(read_session(*items, anna)));
  EXPECT_EQ(read_accounts_index(*items).value(), other);
}

TEST_F(Renewal, RenewIfDueNeverSignsOut) {
  platform.set_refresh_tokens(false);
  ASSERT_NE(signed_in(sign_in_anna(kT0)), nullptr);
  SignInFixture::signing = make_signing();
  const SessionView v = signing->renew_if_due(expiry + 1);
  EXPECT_EQ(v.phase, SessionPhase{SessionPhase::Starting{}});
  EXPECT_TRUE(stored());
}

}  // namespace
}  // namespace pexa_session::signin::testing

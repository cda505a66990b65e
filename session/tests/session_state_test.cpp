#include "session/signin.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pexa_session::signin {
namespace {
using account::AccountHandle;

DirectSession session(std::optional<std::string> rt, std::int64_t exp = 1000) {
  return DirectSession(*AccountHandle::parse("abc"), {4, 5}, "at", "Bearer", exp, std::move(rt));
}
AccountRecord record() { return AccountRecord{*AccountHandle::parse("abc"), {4, 5}, "anna"}; }

// A token is good until the instant of its expiry, not at it; only a renewal in the air can fail
// into signed out.
TEST(SessionState, ExpiryAndAFailedRenewalMoveThePhase) {
  SessionState s;
  EXPECT_EQ(pexa_core::json::compact(wire(s.view())), R"({"phase":{"state":"starting"},"busy":false,"standing":{"said":"nothing"}})");
  expire_if_past(s, session(std::nullopt), record(), 999);
  EXPECT_EQ(s.phase, (SessionPhase{SignedIn{"anna", {4, 5}, 1000, false}}));
  EXPECT_EQ(s.account, *AccountHandle::parse("abc"));
  expire_if_past(s, session(std::nullopt), record(), 1000);
  EXPECT_EQ(s.phase, (SessionPhase{SessionPhase::SignedOut{}}));
  EXPECT_FALSE(s.account);
  signed_in_from_session(s, session("rt"), record());
  EXPECT_EQ(s.phase, (SessionPhase{SignedIn{"anna", {4, 5}, 1000, true}}));
  fail_renewing(s, SessionStanding{SessionStanding::Ended{}});
  EXPECT_EQ(s.standing, (SessionStanding{SessionStanding::Nothing{}}));
  EXPECT_TRUE(std::holds_alternative<SignedIn>(s.phase.arm));
  s.phase = SessionPhase{SessionPhase::Renewing{"anna"}};
  fail_renewing(s, SessionStanding{SessionStanding::Ended{}});
  EXPECT_EQ(s.standing, (SessionStanding{SessionStanding::Ended{}}));
  EXPECT_EQ(s.phase, (SessionPhase{SessionPhase::SignedOut{}}));
}

// The hold-off note names the session it is about and lasts fifteen minutes, saturating.
TEST(SessionState, TheHoldOffNoteOfASession) {
  StoredSession st{session("rt", 77), ClientPair("id", "sec", std::string("v9"), "{}")};
  auto h = session_snapshot(st, 100);
  EXPECT_EQ(h.account, *AccountHandle::parse("abc"));
  EXPECT_EQ(h.pair_version, "v9");
  EXPECT_EQ(h.access_expiry, 77);
  EXPECT_EQ(h.until, 900'100);
  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(session_snapshot(st, max - 5).until, max);
}

}  // namespace
}  // namespace pexa_session::signin

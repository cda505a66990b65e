#include "session/view.hpp"

#include <gtest/gtest.h>

namespace pexa_session::signin {
namespace {

using Code = ProviderRefusal::Code;

TEST(SessionView, WritesTheWireForm) {
  struct Case {
    SessionView view;
    const char* json;
  };
  const SessionStanding nothing{SessionStanding::Nothing{}};
  const Case cases[] = {
      {{SessionPhase{SessionPhase::Starting{}}, false, nothing},
       R"({"phase":{"state":"starting"},"busy":false,"standing":{"said":"nothing"}})"},
      {{SessionPhase{SignedIn{"anna", {}, -5, false}}, true, SessionStanding{SessionStanding::Ended{}}},
       R"({"phase":{"state":"signed-in","detail":{"label":"anna","studios":[],"accessExpiresAtMs":-5,"renewable":false}},)"
       R"("busy":true,"standing":{"said":"ended"}})"},
      {{SessionPhase{SignedIn{"a", {42, -7}, 9, true}}, false, nothing},
       R"({"phase":{"state":"signed-in","detail":{"label":"a","studios":[42,-7],"accessExpiresAtMs":9,"renewable":true}},)"
       R"("busy":false,"standing":{"said":"nothing"}})"},
      {{SessionPhase{SessionPhase::Renewing{"b"}}, true,
        failed(SignInFault{SignInFault::Refused{ProviderRefusal{Code::CredentialsRefused, 0}}})},
       R"({"phase":{"state":"renewing","detail":{"label":"b"}},"busy":true,)"
       R"("standing":{"said":"failed","detail":{"fault":"refused","detail":{"code":"credentials-refused"}}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize(c.view), c.json);
}

TEST(SessionView, WritesEveryFault) {
  using F = SignInFault;
  const KeychainRefusal refused{KeychainRefusal::Refused{-2147024891}};
  struct Case {
    SignInFault fault;
    const char* json;
  };
  const Case cases[] = {
      {F{F::Refused{ProviderRefusal{Code::Unrecognized, 418}}},
       R"({"fault":"refused","detail":{"code":"unrecognized","detail":{"status":418}}})"},
      {F{F::Refused{ProviderRefusal{Code::StudiosNotRead, 0}}}, R"({"fault":"refused","detail":{"code":"studios-not-read"}})"},
      {F{F::NoPair{PairFault::NothingHereMendsIt}}, R"({"fault":"no-pair","detail":{"fault":"nothing-here-mends-it"}})"},
      {F{F::NoStudio{}}, R"({"fault":"no-studio"})"},
      {F{F::CouldNotPrepare{KeychainRefusal{KeychainRefusal::NoEntropy{}}}},
       R"({"fault":"could-not-prepare","detail":{"fault":"no-entropy"}})"},
      {F{F::Accounts{AccountsFault{AccountsFault::Damaged{}}}}, R"({"fault":"accounts","detail":{"fault":"damaged"}})"},
      {F{F::Accounts{AccountsFault{AccountsFault::Refused{refused}}}},
       R"({"fault":"accounts","detail":{"fault":"refused","detail":{"fault":"refused","detail":{"status":-2147024891}}}})"},
      {F{F::NotKept{refused}}, R"({"fault":"not-kept","detail":{"fault":"refused","detail":{"status":-2147024891}}})"},
      {F{F::NotReleased{refused}}, R"({"fault":"not-released","detail":{"fault":"refused","detail":{"status":-2147024891}}})"},
      {F{F::RenewingElsewhere{}}, R"({"fault":"renewing-elsewhere"})"},
      {F{F::NoLogin{}}, R"({"fault":"no-login"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(pexa_core::json::compact(wire(c.fault)), c.json);
}

TEST(SessionView, EveryTokenErrorHasARefusal) {
  using K = direct::DirectErrorKind;
  EXPECT_EQ(refusal_of({K::GrantRefused, 400}).code, Code::ClientRefused);
  EXPECT_EQ(refusal_of({K::ClientRefused, 401}).code, Code::ClientRefused);
  EXPECT_EQ(refusal_of({K::NoReply, 0}).code, Code::NoReply);
  EXPECT_EQ(refusal_of({K::Unrecognized, 302}), (ProviderRefusal{Code::Unrecognized, 302}));
}

}  // namespace
}  // namespace pexa_session::signin

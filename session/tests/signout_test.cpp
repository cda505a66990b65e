#include "session/tests/signin_fixture.hpp"

namespace pexa_session::signin::testing {
namespace {

using SignOut = SignInFixture;

TEST_F(SignOut, EveryRowOfTheTableHolds) {
  const KeychainRefusal locked = refused_with(-3);
  struct Case {
    const char* name;
    bool signed_in_first;
    std::function<std::optional<KeychainRefusal>(char, const std::string&)> refuse;
    std::function<std::optional<std::string>(const std::string&)> substitute;
    bool phase_signed_out;
    std::optional<SignInFault> fault;
    bool session_left;
    bool selected_left;
  };
  int index_reads = 0;
  const Case cases[] = {
      {"no held session", false, nullptr, nullptr, true, std::nullopt, false, false},
      {"release refused", true,
       [&](char op, const std::string& n) -> std::optional<KeychainRefusal> {
         return op == 'x' ? std::optional(locked) : std::nullopt;
       },
       nullptr, false, SignInFault{SignInFault::NotReleased{locked}}, true, true},
      {"index unreadable after the release", true, nullptr,
       [&](const std::string& n) -> std::optional<std::string> {
         if (n == "accounts.index" && ++index_reads == 2) return std::string("not json");
         return std::nullopt;
       },
       false, SignInFault{SignInFault::Accounts{AccountsFault{AccountsFault::Damaged{}}}}, false, true},
      {"index write refused", true,
       [&](char op, const std::string& n) -> std::optional<KeychainRefusal> {
         return op == 's' && n == "accounts.index" ? std::optional(locked) : std::nullopt;
       },
       nullptr, false, SignInFault{SignInFault::NotReleased{locked}}, false, true},
      {"all written", true, nullptr, nullptr, true, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    items->refuse = nullptr;
    items->substitute = nullptr;
    if (c.signed_in_first) {
      ASSERT_NE(signed_in(sign_in_anna()), nullptr);
    }
    index_reads = 0;
    items->refuse = c.refuse;
    items->substitute = c.substitute;
    const SessionView v = signing->sign_out();
    items->refuse = nullptr;
    items->substitute = nullptr;
    EXPECT_EQ(is_signed_out(v), c.phase_signed_out) << serialize(v);
    EXPECT_EQ(fault_of(v), c.fault) << serialize(v);
    const auto index = read_accounts_index(*items);
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(index->selected.has_value(), c.selected_left);
    if (c.signed_in_first) {
      EXPECT_EQ(std::holds_alternative<StoredSession>(read_session(*items, index->accounts.at(0).id)), c.session_left);
      EXPECT_EQ(index->accounts.size(), 1u);  // records stay
    }
    // Clean up for the next row.
    (void)signing->sign_out();
  }
}

TEST_F(SignOut, AStoredSessionThatWillNotReadIsStillRemoved) {
  ASSERT_NE(signed_in(sign_in_anna()), nullptr);
  const AccountHandle anna = stored()->session.account;
  items->substitute = [&](const std::string& n) -> std::optional<std::string> {
    return n == session_item(anna) ? std::optional<std::string>("{") : std::nullopt;
  };
  const SessionView v = signing->sign_out();
  items->substitute = nullptr;
  EXPECT_TRUE(is_signed_out(v));
  EXPECT_TRUE(std::holds_alternative<NoSession>(read_session(*items, anna)));
  EXPECT_FALSE(read_accounts_index(*items)->selected);
  // A second sign-out finds nothing and says nothing.
  const SessionView again = signing->sign_out();
  EXPECT_TRUE(is_signed_out(again));
  EXPECT_EQ(again.standing, SessionStanding{SessionStanding::Nothing{}});
}

TEST_F(SignOut, ASelectionOfAnotherAccountIsWrittenBackUnchanged) {
  ASSERT_NE(signed_in(sign_in_anna()), nullptr);
  AccountIndex other = read_accounts_index(*items).value();
  other.keep_selected(AccountRecord{*AccountHandle::parse("other"), {1}, "bob"});
  int reads = 0;
  items->substitute = [&](const std::string& n) -> std::optional<std::string> {
    // Another copy selected another login between the lookup and the rewrite.
    if (n == "accounts.index" && ++reads == 2) return write_index(other);
    return std::nullopt;
  };
  const SessionView v = signing->sign_out();
  items->substitute = nullptr;
  EXPECT_TRUE(is_signed_out(v));
  EXPECT_EQ(v.standing, SessionStanding{SessionStanding::Nothing{}});
  EXPECT_EQ(read_accounts_index(*items).value(), other);
}

}  // namespace
}  // namespace pexa_session::signin::testing

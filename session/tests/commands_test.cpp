#include "session/commands.hpp"

#include "session/tests/signin_fixture.hpp"

namespace pexa_session::signin::testing {
namespace {

struct Commands : SignInFixture {
  std::vector<std::string_view> calls;
  LoginFollowUps follow{
      [this] { calls.push_back("clear_job_list"); },        [this] { calls.push_back("forget_account_state"); },
      [this] { calls.push_back("note_login_for_board"); },  [this] { calls.push_back("reload_board_for_login"); },
      [this] { calls.push_back("reset_board"); },           [this] { calls.push_back("kick_uploads"); },
      [this] { calls.push_back("close_settings_window"); },
  };
};

TEST_F(Commands, AtLaunchWithNothingKept) {
  EXPECT_EQ(serialize(session_command(*signing)),
            R"({"phase":{"state":"starting"},"busy":false,"standing":{"said":"nothing"}})");
  EXPECT_EQ(serialize(renew_if_due_command(*signing)),
            R"({"phase":{"state":"starting"},"busy":false,"standing":{"said":"nothing"}})");
  EXPECT_EQ(serialize(restore_session_command(*signing, follow)),
            R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"nothing"}})");
  EXPECT_EQ(calls, (std::vector<std::string_view>{"clear_job_list", "forget_account_state", "note_login_for_board"}));
}

TEST_F(Commands, SignInWipesThePasswordAndFollowsTheLogin) {
  std::string wrong = "nope";
  const SessionView refused = sign_in_command(*signing, follow, "anna@studio.de", wrong);
  EXPECT_TRUE(std::holds_alternative<SessionStanding::Failed>(refused.standing.arm));
  EXPECT_EQ(calls, (std::vector<std::string_view>{"clear_job_list", "forget_account_state"}));
  EXPECT_TRUE(wrong.empty());
  // A focus afterwards, with nothing kept, keeps the failure as it was.
  EXPECT_EQ(restore_session_command(*signing, follow).standing, refused.standing);

  calls.clear();
  std::string password = "pass word&1";
  password.reserve(64);
  const SessionView v = sign_in_command(*signing, follow, "anna@studio.de", password);
  ASSERT_TRUE(v.phase.is_signed_in());
  EXPECT_EQ(calls, (std::vector<std::string_view>{"clear_job_list", "forget_account_state", "reset_board",
                                             "reload_board_for_login", "kick_uploads"}));
  EXPECT_TRUE(password.empty());
  for (std::size_t i = 0; i < password.capacity(); ++i) EXPECT_EQ(password.data()[i], '\0');
}

TEST_F(Commands, SignOutForgetsTheLoginAndClosesTheSettings) {
  std::string password = "pass word&1";
  ASSERT_TRUE(sign_in_command(*signing, follow, "anna@studio.de", password).phase.is_signed_in());
  calls.clear();
  EXPECT_TRUE(restore_session_command(*signing, follow).phase.is_signed_in());
  EXPECT_EQ(calls, std::vector<std::string_view>{"reload_board_for_login"});

  calls.clear();
  const SessionView out = sign_out_command(*signing, follow);
  EXPECT_EQ(serialize(out), R"({"phase":{"state":"signed-out"},"busy":false,"standing":{"said":"nothing"}})");
  EXPECT_EQ(calls, (std::vector<std::string_view>{"note_login_for_board", "clear_job_list", "forget_account_state",
                                             "close_settings_window"}));

  // A release the keychain refuses keeps the window open on the login still held.
  ASSERT_TRUE(sign_in_command(*signing, follow, "anna@studio.de", password = "pass word&1").phase.is_signed_in());
  items->refuse = [](char op, const std::string&) -> std::optional<KeychainRefusal> {
    return op == 'x' ? std::optional(refused_with(5)) : std::nullopt;
  };
  calls.clear();
  const SessionView kept = sign_out_command(*signing, follow);
  EXPECT_TRUE(kept.phase.is_signed_in());
  EXPECT_EQ(calls, (std::vector<std::string_view>{"note_login_for_board", "clear_job_list", "forget_account_state"}));
}

TEST_F(Commands, NormalizeLogin) {
  EXPECT_EQ(normalize_login_command("  anna@studio.de\xE2\x80\x8B "), "anna@studio.de");
  EXPECT_EQ(normalize_login_command("\xE2\x80\x8B"), "");
}

}  // namespace
}  // namespace pexa_session::signin::testing

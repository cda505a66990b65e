#pragma once
// The page's sign-in commands around the sign-in state: when to read and renew, how the password
// is held and wiped, and what else in the application follows a change of login.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "session/signin.hpp"

namespace pexa_session::signin {

// What the rest of the application does when the login changes. Each may be left empty.
struct LoginFollowUps {
  // Empties the held job list.
  std::function<void()> clear_job_list;
  // Drops the rosters, names and job selection held for the previous login.
  std::function<void()> forget_account_state;
  // Resets the upload engine's login-bound state and the uploads board's rows.
  std::function<void()> note_login_for_board;
  // Brings the uploads board in line with the login now signed in.
  std::function<void()> reload_board_for_login;
  // Empties the uploads board's logins.
  std::function<void()> reset_board;
  // Lets the signed-in login's queued uploads run (the sign-in's cause).
  std::function<void()> kick_uploads;
  // Closes the settings window when it is open.
  std::function<void()> close_settings_window;
};

// The wall clock in milliseconds since 1970 (UTC); a clock before 1970 reads as the smallest
// signed 64-bit value.
std::int64_t now_ms();

// "session": the view, nothing read, nothing changed.
SessionView session_command(SigningIn& signing);

// "restore_session": settles the phase from what is kept, renewing when due; then the job list
// and the board follow the answer.
SessionView restore_session_command(SigningIn& signing, const LoginFollowUps& follow);

// "renew_if_due": renews when due and does nothing else.
SessionView renew_if_due_command(SigningIn& signing);

// "sign_in": the job list and the previous login's state go first; a sign-in that ends signed in
// resets and reloads the board and lets its uploads run. The password is overwritten with zeros,
// its whole reserved capacity included, whatever the outcome.
SessionView sign_in_command(SigningIn& signing, const LoginFollowUps& follow, std::string username,
                            std::string& password);

// "sign_out": the login goes, and the application forgets what it held for it; a window that no
// longer shows a signed-in login closes the settings window.
SessionView sign_out_command(SigningIn& signing, const LoginFollowUps& follow);

// "normalize_login": the login as the sign-in will use it.
std::string normalize_login_command(std::string_view raw);

}  // namespace pexa_session::signin

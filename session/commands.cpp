#include "session/commands.hpp"

#include <limits>

#include "core/crypto.hpp"
#include "platform/clock.hpp"

namespace pexa_session::signin {
namespace {

void run(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

std::int64_t now_ms() { return pexa_platform::wall_clock_ms().value_or(std::numeric_limits<std::int64_t>::min()); }

SessionView session_command(SigningIn& signing) { return signing.view(); }

SessionView restore_session_command(SigningIn& signing, const LoginFollowUps& follow) {
  const SessionView view = signing.restore_session(now_ms());
  if (view.phase.is_signed_in()) {
    run(follow.reload_board_for_login);
  } else {
    run(follow.clear_job_list);
    run(follow.forget_account_state);
    run(follow.note_login_for_board);
  }
  return view;
}

SessionView renew_if_due_command(SigningIn& signing) { return signing.renew_if_due(now_ms()); }

SessionView sign_in_command(SigningIn& signing, const LoginFollowUps& follow, std::string username,
                            std::string& password) {
  run(follow.clear_job_list);
  run(follow.forget_account_state);
  const SessionView view = signing.sign_in(username, password, now_ms());
  if (view.phase.is_signed_in()) {
    run(follow.reset_board);
    run(follow.reload_board_for_login);
    run(follow.kick_uploads);
  }
  pexa_core::crypto::wipe(password);
  return view;
}

SessionView sign_out_command(SigningIn& signing, const LoginFollowUps& follow) {
  const SessionView view = signing.sign_out();
  run(follow.note_login_for_board);
  run(follow.clear_job_list);
  run(follow.forget_account_state);
  if (!view.phase.is_signed_in()) run(follow.close_settings_window);
  return view;
}

std::string normalize_login_command(std::string_view raw) { return std::string(account::normalized_login(raw)); }

}  // namespace pexa_session::signin

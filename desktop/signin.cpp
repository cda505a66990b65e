#include "desktop/signin.hpp"

#include <functional>
#include <memory>

#include "core/crypto.hpp"
#include "desktop/job_listing.hpp"
#include "desktop/rosters.hpp"
#include "desktop/subjects/subjects.hpp"
#include "desktop/upload/board.hpp"
#include "desktop/upload/watcher.hpp"
#include "desktop/upload/worker.hpp"
#include "scan/slot.hpp"

namespace pexa_desktop {

using namespace pexa_session::signin;
using signin_wire::kModule;

namespace {

VariantDesc arm(const char* tag, const char* doc, std::optional<TypeRef> content = std::nullopt) {
  VariantDesc v(tag, doc);
  if (content) v.content = std::make_unique<TypeRef>(std::move(*content));
  return v;
}

TypeRef record(TypeCollection& types, const char* name, const char* doc, std::vector<FieldDesc> fields) {
  return describe_named(types, kModule, name, doc, [&](NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = std::move(fields);
  });
}

// The view when the sign-in state was never set up (no application-data folder).
SessionView unset_view() { return SessionView{SessionPhase{SessionPhase::Starting{}}, false, SessionStanding{SessionStanding::Nothing{}}}; }

// Drops what was held for the previous login.
void forget_account_state(const App& app) {
  if (auto rosters = roster::rosters_state(app)) rosters->forget();
  roster::set_job_menu(app, std::nullopt);
  if (auto names = app.state().get<subjects::Subjects>()) names->close();
  // Re-reads owed for the previous login would read its photos with its key.
  if (auto scans = app.state().get<pexa_scan::Scans>()) scans->clear_owed_retags();
}

// What the rest of the application does when the login changes.
// `force_reload`: the board reloads even when it is drawn for this login already (a sign-in).
LoginFollowUps follow_ups(const Invoke& ctx, bool force_reload) {
  LoginFollowUps follow;
  if (auto listing = jobs::listing_state(ctx.app)) follow.clear_job_list = [listing] { listing->clear(); };
  follow.forget_account_state = [app = &ctx.app] { forget_account_state(*app); };
  follow.note_login_for_board = [app = &ctx.app] { upload::note_login_for_board(*app); };
  follow.reload_board_for_login = [app = &ctx.app, force_reload] { upload::reload_board_for_login(*app, force_reload); };
  follow.reset_board = [app = &ctx.app] { upload::board::logins_state(*app)->reset(); };
  follow.kick_uploads = [app = &ctx.app] { upload::kick_after_sign_in(*app); };
  pexa_platform::Shell* shell = &ctx.app.shell();
  follow.close_settings_window = [shell] {
    shell->post([shell] { shell->close_window("settings"); });
  };
  return follow;
}

// Runs the work on the blocking pool with the sign-in state. (Every value that crosses a
// suspension is a named local: GCC 12 can destroy a temporary of a co_await expression twice.)
Task<SessionView> with_signing(const Invoke& ctx, std::function<SessionView(SigningIn&)> work) {
  std::shared_ptr<SigningIn> signing = ctx.app.state().get<SigningIn>();
  if (!signing) co_return unset_view();
  std::function<SessionView()> job = [signing, work] { return work(*signing); };
  SessionView view = co_await ctx.app.runtime().blocking(std::move(job));
  co_return view;
}

}  // namespace

}  // namespace pexa_desktop

namespace pexa_core::wire {

using ::pexa_desktop::arm;
using ::pexa_desktop::record;
using ::pexa_desktop::signin_wire::kModule;
using pexa_session::signin::AccountsFault;
using pexa_session::signin::PairFault;
using pexa_session::signin::ProviderRefusal;
using pexa_session::signin::SessionPhase;
using pexa_session::signin::SessionStanding;
using pexa_session::signin::SessionView;
using pexa_session::signin::SignedIn;
using pexa_session::signin::SignInFault;

TypeRef Wire<ProviderRefusal>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "ProviderRefusal", "Why the platform's token endpoint did not hand over a token.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "code";
                          t.content = "detail";
                          t.variants.push_back(arm("credentials-refused", "The login or the password was refused."));
                          t.variants.push_back(arm("client-refused", "The platform refused this application's own request."));
                          t.variants.push_back(arm("provider-untrusted", "The platform granted more than was asked."));
                          t.variants.push_back(arm("provider-unavailable", "The platform is down or throttling."));
                          t.variants.push_back(arm("unreadable", "A reply this build could not read."));
                          t.variants.push_back(arm("never-sent", "The request provably never left this machine."));
                          t.variants.push_back(arm("no-reply", "No reply, and no proof the request was not received."));
                          t.variants.push_back(arm(
                              "unrecognized", "A status this build has no rule for.",
                              record(types, "UnrecognizedStatus", "The status the reply carried.",
                                     {FieldDesc{"status", "The HTTP status.", TypeRef::of(TypeRef::Kind::U16)}})));
                          t.variants.push_back(arm("studios-not-read",
                                                   "The password was accepted and the studios could not be read."));
                        });
}

TypeRef Wire<PairFault>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "PairFault",
                        "Why this machine could not get the platform client pair from the maker's service.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "fault";
                          t.content = "detail";
                          t.variants.push_back(arm("could-not-reach", "No reply from the maker's service."));
                          t.variants.push_back(arm("try-later", "The service could not help right now."));
                          t.variants.push_back(arm("misconfigured", "The service's own configuration is wrong."));
                          t.variants.push_back(arm("unrecognized", "A refusal or reply this build does not know."));
                          t.variants.push_back(arm("nothing-here-mends-it", "Anything else."));
                        });
}

TypeRef Wire<AccountsFault>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "AccountsFault", "Why this machine's list of accounts could not be used.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Adjacent;
                          t.tag = "fault";
                          t.content = "detail";
                          t.variants.push_back(arm("damaged", "Something is filed there that is not the list."));
                          t.variants.push_back(arm("refused", "The keychain refused the read.",
                                                   Wire<pexa_store::keychain::KeychainRefusal>::describe(types)));
                        });
}

TypeRef Wire<SignInFault>::describe(TypeCollection& types) {
  return describe_named(
      types, kModule, "SignInFault", "Why the last attempt did not end in a session.", [&](NamedType& t) {
        t.shape = NamedType::Shape::Adjacent;
        t.tag = "fault";
        t.content = "detail";
        const TypeRef refusal = Wire<pexa_store::keychain::KeychainRefusal>::describe(types);
        t.variants.push_back(arm("refused", "The token endpoint refused, or did not answer.",
                                 Wire<ProviderRefusal>::describe(types)));
        t.variants.push_back(arm("no-pair", "The client pair could not be had.", Wire<PairFault>::describe(types)));
        t.variants.push_back(arm("no-studio", "The login is good and reaches no studio."));
        t.variants.push_back(arm("could-not-prepare", "The client-pair request never left.", refusal));
        t.variants.push_back(arm("accounts", "The list of accounts could not be read.",
                                 Wire<AccountsFault>::describe(types)));
        t.variants.push_back(arm("not-kept", "The grant was good and this machine would not keep it.", refusal));
        t.variants.push_back(arm("not-released", "The keychain would not release an ended session.", refusal));
        t.variants.push_back(arm("renewing-elsewhere", "Another copy of the application is renewing."));
        t.variants.push_back(arm("no-login", "Nothing was typed where a login belongs."));
      });
}

TypeRef Wire<SignedIn>::describe(TypeCollection& types) {
  return record(types, "SignedIn", "A session that is good, or good enough to renew.",
                {FieldDesc{"label", "The login as it was typed, normalised.", TypeRef::of(TypeRef::Kind::String)},
                 FieldDesc{"studios", "The studios the login reaches.", TypeRef::list(TypeRef::of(TypeRef::Kind::I64))},
                 FieldDesc{"accessExpiresAtMs", "When the access token stops working.", TypeRef::of(TypeRef::Kind::I64)},
                 FieldDesc{"renewable", "Whether a refresh token is left to renew with.", TypeRef::of(TypeRef::Kind::Bool)}});
}

TypeRef Wire<SessionPhase>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SessionPhase", "What this machine is showing.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "state";
    t.content = "detail";
    t.variants.push_back(arm("starting", "Nothing has been read yet."));
    t.variants.push_back(arm("signed-out", "No usable session."));
    t.variants.push_back(arm("renewing", "The token has run out and is being renewed.",
                             record(types, "Renewing", "The login being renewed.",
                                    {FieldDesc{"label", "The login.", TypeRef::of(TypeRef::Kind::String)}})));
    t.variants.push_back(arm("signed-in", "A session that is good, or good enough to renew.",
                             Wire<SignedIn>::describe(types)));
  });
}

TypeRef Wire<SessionStanding>::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SessionStanding", "What to say about the last attempt.", [&](NamedType& t) {
    t.shape = NamedType::Shape::Adjacent;
    t.tag = "said";
    t.content = "detail";
    t.variants.push_back(arm("nothing", "Nothing to say."));
    t.variants.push_back(arm("ended", "The credentials reached the end of their life."));
    t.variants.push_back(arm("failed", "It did not work, and this is why.", Wire<SignInFault>::describe(types)));
  });
}

TypeRef Wire<SessionView>::describe(TypeCollection& types) {
  return record(types, "SessionView", "Everything a sign-in screen draws, in one answer.",
                {FieldDesc{"phase", "What this machine is showing.", Wire<SessionPhase>::describe(types)},
                 FieldDesc{"busy", "Whether a request is in the air.", TypeRef::of(TypeRef::Kind::Bool)},
                 FieldDesc{"standing", "What to say about the last attempt.", Wire<SessionStanding>::describe(types)}});
}

}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace signin {

Task<SessionView> session(const Invoke& ctx) {
  std::function<SessionView(SigningIn&)> work = [](SigningIn& s) { return session_command(s); };
  SessionView view = co_await with_signing(ctx, std::move(work));
  co_return view;
}

Task<SessionView> restore_session(const Invoke& ctx) {
  std::function<SessionView(SigningIn&)> work = [follow = follow_ups(ctx, false)](SigningIn& s) {
    return restore_session_command(s, follow);
  };
  SessionView view = co_await with_signing(ctx, std::move(work));
  co_return view;
}

Task<SessionView> renew_if_due(const Invoke& ctx) {
  std::function<SessionView(SigningIn&)> work = [](SigningIn& s) { return renew_if_due_command(s); };
  SessionView view = co_await with_signing(ctx, std::move(work));
  co_return view;
}

Task<SessionView> sign_in(const Invoke& ctx, std::string username, pexa_core::crypto::SecretBytes password) {
  // The one copy the sign-in spends (and wipes) is itself wiped when its last holder lets it go:
  // also when there is no sign-in state, or the work never runs.
  std::shared_ptr<std::string> secret(new std::string(password.bytes()), [](std::string* p) {
    pexa_core::crypto::wipe(*p);
    delete p;
  });
  std::function<SessionView(SigningIn&)> work = [follow = follow_ups(ctx, true), username, secret](SigningIn& s) {
    return sign_in_command(s, follow, username, *secret);
  };
  SessionView view = co_await with_signing(ctx, std::move(work));
  co_return view;
}

Task<SessionView> sign_out(const Invoke& ctx) {
  std::function<SessionView(SigningIn&)> work = [follow = follow_ups(ctx, false)](SigningIn& s) {
    return sign_out_command(s, follow);
  };
  SessionView view = co_await with_signing(ctx, std::move(work));
  co_return view;
}

std::string normalize_login(const Invoke&, std::string raw) { return normalize_login_command(raw); }

}  // namespace signin
}  // namespace pexa_desktop

#pragma once
// The platform sign-in at the bridge: how its views cross to the page, and the commands' bodies.
#include <optional>
#include <string>

#include "desktop/app.hpp"
#include "desktop/keychain.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "session/commands.hpp"
#include "session/view.hpp"

namespace pexa_desktop {

namespace signin_wire {
inline constexpr std::string_view kModule = "pexa_desktop_lib::signin";
}

}  // namespace pexa_desktop

namespace pexa_core::wire {
template <>
struct Wire<pexa_session::signin::ProviderRefusal> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::signin::ProviderRefusal& r) { return pexa_session::signin::wire(r); }
};

template <>
struct Wire<pexa_session::signin::PairFault> {
  static TypeRef describe(TypeCollection& types);
};

template <>
struct Wire<pexa_session::signin::AccountsFault> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::signin::AccountsFault& f) { return pexa_session::signin::wire(f); }
};

template <>
struct Wire<pexa_session::signin::SignInFault> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::signin::SignInFault& f) { return pexa_session::signin::wire(f); }
};

template <>
struct Wire<pexa_session::signin::SignedIn> {
  static TypeRef describe(TypeCollection& types);
};

template <>
struct Wire<pexa_session::signin::SessionPhase> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::signin::SessionPhase& p) { return pexa_session::signin::wire(p); }
};

template <>
struct Wire<pexa_session::signin::SessionStanding> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::signin::SessionStanding& s) { return pexa_session::signin::wire(s); }
};

template <>
struct Wire<pexa_session::signin::SessionView> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::signin::SessionView& v) { return pexa_session::signin::wire(v); }
};
}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace signin {

using pexa_session::signin::SessionView;

Task<SessionView> session(const Invoke& ctx);
Task<SessionView> restore_session(const Invoke& ctx);
Task<SessionView> renew_if_due(const Invoke& ctx);
// The password is wiped whichever way the call ends.
Task<SessionView> sign_in(const Invoke& ctx, std::string username, pexa_core::crypto::SecretBytes password);
Task<SessionView> sign_out(const Invoke& ctx);
std::string normalize_login(const Invoke& ctx, std::string raw);

}  // namespace signin
}  // namespace pexa_desktop

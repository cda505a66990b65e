#include "session/view.hpp"

#include "core/overloaded.hpp"

namespace pexa_session::signin {
namespace {

namespace json = pexa_core::json;
using pexa_core::Overloaded;

json::Ordered tagged(const char* tag, std::string_view value) {
  json::Ordered out = json::Ordered::object();
  out[tag] = value;
  return out;
}

json::Ordered tagged(const char* tag, std::string_view value, json::Ordered detail) {
  json::Ordered out = tagged(tag, value);
  out["detail"] = std::move(detail);
  return out;
}

std::string_view code_tag(ProviderRefusal::Code c) {
  using C = ProviderRefusal::Code;
  switch (c) {
    case C::CredentialsRefused: return "credentials-refused";
    case C::ClientRefused: return "client-refused";
    case C::ProviderUntrusted: return "provider-untrusted";
    case C::ProviderUnavailable: return "provider-unavailable";
    case C::Unreadable: return "unreadable";
    case C::NeverSent: return "never-sent";
    case C::NoReply: return "no-reply";
    case C::Unrecognized: return "unrecognized";
    case C::StudiosNotRead: return "studios-not-read";
  }
  return "unrecognized";
}

}  // namespace

ProviderRefusal refusal_of(const direct::DirectError& e) {
  using K = direct::DirectErrorKind;
  using C = ProviderRefusal::Code;
  switch (e.kind) {
    case K::CredentialsRefused: return {C::CredentialsRefused, 0};
    case K::ClientRefused:
    case K::GrantRefused: return {C::ClientRefused, 0};
    case K::ProviderUntrusted: return {C::ProviderUntrusted, 0};
    case K::ProviderUnavailable: return {C::ProviderUnavailable, 0};
    case K::Unreadable: return {C::Unreadable, 0};
    case K::NeverSent: return {C::NeverSent, 0};
    case K::NoReply: return {C::NoReply, 0};
    case K::Unrecognized: return {C::Unrecognized, e.status};
  }
  return {C::Unrecognized, e.status};
}

json::Ordered wire(const ProviderRefusal& r) {
  if (r.code == ProviderRefusal::Code::Unrecognized) {
    json::Ordered detail = json::Ordered::object();
    detail["status"] = r.status;
    return tagged("code", code_tag(r.code), std::move(detail));
  }
  return tagged("code", code_tag(r.code));
}

json::Ordered wire(const AccountsFault& f) {
  return std::visit(Overloaded{
                        [](const AccountsFault::Damaged&) { return tagged("fault", "damaged"); },
                        [](const AccountsFault::Refused& r) { return tagged("fault", "refused", r.refusal.wire()); },
                    },
                    f.arm);
}

json::Ordered wire(const SignInFault& f) {
  using F = SignInFault;
  return std::visit(
      Overloaded{
          [](const F::Refused& r) { return tagged("fault", "refused", wire(r.refusal)); },
          [](const F::NoPair& p) { return tagged("fault", "no-pair", tagged("fault", pair_fault_tag(p.fault))); },
          [](const F::NoStudio&) { return tagged("fault", "no-studio"); },
          [](const F::CouldNotPrepare& r) { return tagged("fault", "could-not-prepare", r.refusal.wire()); },
          [](const F::Accounts& a) { return tagged("fault", "accounts", wire(a.fault)); },
          [](const F::NotKept& r) { return tagged("fault", "not-kept", r.refusal.wire()); },
          [](const F::NotReleased& r) { return tagged("fault", "not-released", r.refusal.wire()); },
          [](const F::RenewingElsewhere&) { return tagged("fault", "renewing-elsewhere"); },
          [](const F::NoLogin&) { return tagged("fault", "no-login"); },
      },
      f.arm);
}

json::Ordered wire(const SessionPhase& p) {
  using P = SessionPhase;
  return std::visit(Overloaded{
                        [](const P::Starting&) { return tagged("state", "starting"); },
                        [](const P::SignedOut&) { return tagged("state", "signed-out"); },
                        [](const P::Renewing& r) {
                          json::Ordered detail = json::Ordered::object();
                          detail["label"] = r.label;
                          return tagged("state", "renewing", std::move(detail));
                        },
                        [](const SignedIn& s) {
                          json::Ordered detail = json::Ordered::object();
                          detail["label"] = s.label;
                          detail["studios"] = s.studios;
                          detail["accessExpiresAtMs"] = s.access_expires_at_ms;
                          detail["renewable"] = s.renewable;
                          return tagged("state", "signed-in", std::move(detail));
                        },
                    },
                    p.arm);
}

json::Ordered wire(const SessionStanding& s) {
  using S = SessionStanding;
  return std::visit(Overloaded{
                        [](const S::Nothing&) { return tagged("said", "nothing"); },
                        [](const S::Ended&) { return tagged("said", "ended"); },
                        [](const S::Failed& f) { return tagged("said", "failed", wire(f.fault)); },
                    },
                    s.arm);
}

json::Ordered wire(const SessionView& v) {
  json::Ordered out = json::Ordered::object();
  out["phase"] = wire(v.phase);
  out["busy"] = v.busy;
  out["standing"] = wire(v.standing);
  return out;
}

std::string serialize(const SessionView& v) { return json::compact(wire(v)); }

}  // namespace pexa_session::signin

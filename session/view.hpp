#pragma once
// What every sign-in screen draws: the session view, its phase and standing, and the closed
// reasons a sign-in or renewal did not end in a session. No view ever carries a token, a client
// pair or a password.
//
// Toward the page every type is adjacently tagged: a tag member ("state", "said", "fault",
// "code") holding the arm's name in kebab-case and, for an arm with data, a member "detail".
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "session/client_pair.hpp"
#include "session/direct.hpp"
#include "store/caches/keychain.hpp"

namespace pexa_session::signin {

using pexa_store::keychain::KeychainRefusal;

// Why the platform's token endpoint did not hand over a token (tag "code").
struct ProviderRefusal {
  enum class Code : std::uint8_t {
    CredentialsRefused,
    ClientRefused,
    ProviderUntrusted,
    ProviderUnavailable,
    Unreadable,
    NeverSent,
    NoReply,
    Unrecognized,
    StudiosNotRead,
  };
  Code code = Code::Unrecognized;
  std::uint16_t status = 0;  // for Unrecognized
  friend bool operator==(const ProviderRefusal&, const ProviderRefusal&) = default;
};

// The page's refusal for a token endpoint error.
ProviderRefusal refusal_of(const direct::DirectError& e);

// Why this machine's list of accounts could not be used (tag "fault").
struct AccountsFault {
  struct Damaged {
    friend bool operator==(const Damaged&, const Damaged&) = default;
  };
  struct Refused {
    KeychainRefusal refusal;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  std::variant<Damaged, Refused> arm;
  friend bool operator==(const AccountsFault&, const AccountsFault&) = default;
};

// Why the last attempt did not end in a session (tag "fault").
struct SignInFault {
  struct Refused {
    ProviderRefusal refusal;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  struct NoPair {
    PairFault fault;
    friend bool operator==(const NoPair&, const NoPair&) = default;
  };
  struct NoStudio {
    friend bool operator==(const NoStudio&, const NoStudio&) = default;
  };
  struct CouldNotPrepare {
    KeychainRefusal refusal;
    friend bool operator==(const CouldNotPrepare&, const CouldNotPrepare&) = default;
  };
  struct Accounts {
    AccountsFault fault;
    friend bool operator==(const Accounts&, const Accounts&) = default;
  };
  struct NotKept {
    KeychainRefusal refusal;
    friend bool operator==(const NotKept&, const NotKept&) = default;
  };
  struct NotReleased {
    KeychainRefusal refusal;
    friend bool operator==(const NotReleased&, const NotReleased&) = default;
  };
  struct RenewingElsewhere {
    friend bool operator==(const RenewingElsewhere&, const RenewingElsewhere&) = default;
  };
  struct NoLogin {
    friend bool operator==(const NoLogin&, const NoLogin&) = default;
  };
  std::variant<Refused, NoPair, NoStudio, CouldNotPrepare, Accounts, NotKept, NotReleased, RenewingElsewhere, NoLogin>
      arm;
  friend bool operator==(const SignInFault&, const SignInFault&) = default;
};

// The details of a session that is good, or good enough to renew.
struct SignedIn {
  std::string label;
  std::vector<std::int64_t> studios;
  std::int64_t access_expires_at_ms = 0;
  bool renewable = false;
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};

// What this machine is showing (tag "state").
struct SessionPhase {
  struct Starting {
    friend bool operator==(const Starting&, const Starting&) = default;
  };
  struct SignedOut {
    friend bool operator==(const SignedOut&, const SignedOut&) = default;
  };
  struct Renewing {
    std::string label;
    friend bool operator==(const Renewing&, const Renewing&) = default;
  };
  std::variant<Starting, SignedOut, Renewing, SignedIn> arm;

  bool is_signed_in() const { return std::holds_alternative<SignedIn>(arm); }
  bool is_renewing() const { return std::holds_alternative<Renewing>(arm); }
  friend bool operator==(const SessionPhase&, const SessionPhase&) = default;
};

// What to say about the last attempt (tag "said").
struct SessionStanding {
  struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
  };
  struct Ended {
    friend bool operator==(const Ended&, const Ended&) = default;
  };
  struct Failed {
    SignInFault fault;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Nothing, Ended, Failed> arm;
  friend bool operator==(const SessionStanding&, const SessionStanding&) = default;
};

inline SessionStanding failed(SignInFault f) { return SessionStanding{SessionStanding::Failed{std::move(f)}}; }

struct SessionView {
  SessionPhase phase;
  bool busy = false;
  SessionStanding standing;
  friend bool operator==(const SessionView&, const SessionView&) = default;
};

pexa_core::json::Ordered wire(const ProviderRefusal& r);
pexa_core::json::Ordered wire(const AccountsFault& f);
pexa_core::json::Ordered wire(const SignInFault& f);
pexa_core::json::Ordered wire(const SessionPhase& p);
pexa_core::json::Ordered wire(const SessionStanding& s);
pexa_core::json::Ordered wire(const SessionView& v);

// The view as the page reads it: one compact JSON object, "phase", "busy", "standing".
std::string serialize(const SessionView& v);

}  // namespace pexa_session::signin

#pragma once
// The token exchange with the photo platform (OAuth 2.0 password and refresh-token grants), the
// stored session record "direct.v1", and the guard that a refresh token is never sent twice.
//
// Nothing here does input or output: the sign-in sends each request through the transport and
// hands the outcome back.
//
// Spent refresh tokens, one mechanism for this process and every other:
//   - within this process, `RefreshClaims` lets one renewal per account prepare at a time and
//     keeps the SHA-256 digest of every refresh token that was sent and whose fate is not settled
//     as unspent; a token whose digest is there is never put in a form again;
//   - across processes, the renewal lock serialises renewals, and before a refresh token leaves the
//     machine the stored session is replaced by its write-ahead copy (the same session without its
//     refresh token) and read back; the sending step (`spend_refresh`) hands the request out only
//     when what is stored is exactly that copy. A process that stops after sending leaves a stored
//     session that holds no refresh token, so no process can send that token again.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "session/account.hpp"
#include "session/client_pair.hpp"
#include "session/transport.hpp"

namespace pexa_session::direct {

using account::AccountHandle;
using signin::ClientPair;
using transport::ServiceRequest;

// The platform's token endpoint and the scope asked for.
struct PlatformAuth {
  std::string endpoint;
  std::string scope;
  friend bool operator==(const PlatformAuth&, const PlatformAuth&) = default;
};

inline constexpr std::string_view kScope = "core.jobs.read core.jobs.write";

// application/x-www-form-urlencoded as the WHATWG URL Standard writes it.
std::string form_encode(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// The password grant: "grant_type", "username", "password", "scope", "client_id",
// "client_secret", posted to the endpoint with the form and JSON headers.
ServiceRequest password_form(const PlatformAuth& auth, const ClientPair& pair, std::string_view login,
                             std::string_view password);

// ---- Replies ----

struct TokenReply {
  std::string access_token;
  std::string token_type;
  std::optional<std::string> refresh_token;
  std::int64_t expires_in = 0;  // seconds, > 0
  ~TokenReply();
  TokenReply() = default;
  TokenReply(const TokenReply&) = default;
  TokenReply(TokenReply&&) = default;
  TokenReply& operator=(const TokenReply&) = default;
  TokenReply& operator=(TokenReply&&) = default;
};

// Why the token endpoint handed over no token. The numbers order the kinds.
enum class DirectErrorKind : std::uint8_t {
  CredentialsRefused = 0,
  ClientRefused = 1,
  GrantRefused = 2,
  ProviderUntrusted = 3,
  ProviderUnavailable = 4,
  Unreadable = 5,
  NeverSent = 6,
  NoReply = 7,
  Unrecognized = 8,
};

struct DirectError {
  DirectErrorKind kind = DirectErrorKind::Unreadable;
  std::uint16_t status = 0;  // for Unrecognized
  friend bool operator==(const DirectError&, const DirectError&) = default;
};

// Reads the endpoint's reply: status 0 NoReply; 200 a token reply; 400 and 401 by their "error";
// 429 and 5xx ProviderUnavailable; anything else Unrecognized with the status.
pexa_core::Result<TokenReply, DirectError> parse_token_reply(const PlatformAuth& auth, std::uint16_t status,
                                                             std::string_view body);

using FormOutcome = pexa_core::Result<transport::ServiceReply, transport::FormFailure>;

// The same, from what the transport's form post handed back.
pexa_core::Result<TokenReply, DirectError> read_token_outcome(const PlatformAuth& auth, const FormOutcome& outcome);

// now_ms + min(max(expires_in x 1000, 0), 50 hours), saturating.
std::int64_t expiry_after(std::int64_t now_ms, std::int64_t expires_in);

// ---- The stored session record ----

struct DirectSession {
  AccountHandle account;
  std::vector<std::int64_t> studios;
  std::string access_token;
  std::string token_type;
  std::int64_t access_expires_at_ms = 0;
  std::optional<std::string> refresh_token;

  ~DirectSession();
  DirectSession(AccountHandle a, std::vector<std::int64_t> s, std::string at, std::string tt, std::int64_t exp,
                std::optional<std::string> rt)
      : account(std::move(a)),
        studios(std::move(s)),
        access_token(std::move(at)),
        token_type(std::move(tt)),
        access_expires_at_ms(exp),
        refresh_token(std::move(rt)) {}
  DirectSession(const DirectSession&) = default;
  DirectSession(DirectSession&&) = default;
  DirectSession& operator=(const DirectSession&) = default;
  DirectSession& operator=(DirectSession&&) = default;
  friend bool operator==(const DirectSession&, const DirectSession&) = default;

  DirectSession without_refresh_token() const;
};

// One compact JSON object: "format" "direct.v1", "account", "provider" "got_photo", "studios",
// "access_token", "token_type", "access_expires_at_ms", "refresh_token" (null when none).
std::string write_session(const DirectSession& session);

// Reads the record (members in any order, unknown ones skipped); nothing for any fault.
std::optional<DirectSession> read_session(std::string_view text);

// The first session of a password grant; nothing when the login reaches no studio.
std::optional<DirectSession> session_from_grant(const AccountHandle& account, std::vector<std::int64_t> studios,
                                                const TokenReply& reply, std::int64_t now_ms);

// The same session with other studios; nothing for an empty list.
std::optional<DirectSession> with_fresh_studios(const DirectSession& session, std::vector<std::int64_t> studios);

// ---- Refresh tokens spent by this process ----

using Digest = std::array<std::uint8_t, 32>;

Digest token_digest(std::string_view refresh_token);

class RefreshClaims : public std::enable_shared_from_this<RefreshClaims> {
 public:
  // A renewal's hold on one account; dropping it lets the next renewal of the account prepare.
  class Claim {
   public:
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    ~Claim();
    const AccountHandle& account() const { return account_; }
    RefreshClaims& claims() const { return *owner_; }
    std::shared_ptr<RefreshClaims> shared_claims() const { return owner_; }

   private:
    friend class RefreshClaims;
    Claim(std::shared_ptr<RefreshClaims> owner, AccountHandle account)
        : owner_(std::move(owner)), account_(std::move(account)) {}
    std::shared_ptr<RefreshClaims> owner_;
    AccountHandle account_;
  };

  static std::shared_ptr<RefreshClaims> make();

  // The account's claim, or nothing while another renewal of this process holds it.
  std::optional<Claim> claim(const AccountHandle& account);

  bool is_spent(const Digest& d) const;
  void mark_spent(const Digest& d);
  void release(const Digest& d);

 private:
  RefreshClaims() = default;
  mutable std::mutex mutex_;
  std::set<AccountHandle> claimed_;
  std::set<Digest> spent_;
};

enum class RefreshRefusal : std::uint8_t {
  NoRefreshToken,
  OtherAccount,
  AlreadySpent,
  // What is stored is not the write-ahead copy of the prepared session.
  SessionChanged,
  AlreadyTaken,
};

struct PreparedRefresh {
  // The form, until the sending step takes it out (once).
  std::optional<ServiceRequest> request;
  DirectSession as_held;
  // The write-ahead copy: as held, without its refresh token.
  DirectSession without_refresh;
  PlatformAuth auth;
  Digest digest{};
  std::shared_ptr<RefreshClaims> claims;
};

// Prepares the refresh grant ("grant_type" "refresh_token", "refresh_token", "scope",
// "client_id", "client_secret"). Refuses a claim for another account, a session without a
// refresh token, and a token this process already sent.
pexa_core::Result<PreparedRefresh, RefreshRefusal> refresh_form(const DirectSession& session, const PlatformAuth& auth,
                                                                const ClientPair& pair,
                                                                const RefreshClaims::Claim& claim);

// The sending step: given what is stored now, which must equal the write-ahead copy, marks the
// token spent and hands the request out.
pexa_core::Result<ServiceRequest, RefreshRefusal> spend_refresh(PreparedRefresh& prepared,
                                                                const DirectSession& stored_now);

enum class RefreshOutcomeKind : std::uint8_t {
  // The new session.
  Renewed,
  // Nothing was spent: the session as held, refresh token included.
  Unspent,
  // Refused, and the refresh token is still good: the session as held.
  RefusedKept,
  // Refused, and the refresh token is gone: the write-ahead copy.
  RefusedDropped,
};

struct RefreshOutcome {
  RefreshOutcomeKind kind = RefreshOutcomeKind::Unspent;
  DirectError error;
  DirectSession session;
};

// Settles a refresh: `outcome` is what the form post came to, or nothing when the request was
// never taken out. Never sent and a refused client release the token; a renewal releases the new
// token; every other answer leaves the sent token spent.
RefreshOutcome apply_token_reply(PreparedRefresh prepared, const std::optional<FormOutcome>& outcome,
                                 std::int64_t now_ms);

}  // namespace pexa_session::direct

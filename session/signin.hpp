#pragma once
// The platform sign-in state: one object per process holding what the sign-in screens show
// (phase, request in the air, what to say about the last attempt), which account that is about,
// and the generation that lets long sign-ins and renewals notice that the world changed under
// them. It signs in by password, restores and renews a kept session (one renewal at a time
// across every running copy), and signs out.
//
// Every operation blocks its thread (network and keychain work included); run them off the event
// loop. One lock with a single permit guards the state; it is never held across a network request.
// Lock order: the renewal lock ("refresh.lock") first, then the state lock, then the short lock of
// the spent refresh tokens.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/direct.hpp"
#include "session/refresh_lock.hpp"
#include "session/stored.hpp"
#include "session/transport.hpp"
#include "session/view.hpp"

namespace pexa_session::signin {

// Where the sign-in reaches the platform and the maker's service.
struct SignInSettings {
  // "refresh.lock" in the application-data folder.
  std::filesystem::path refresh_lock;
  // The token endpoint ("/oauth/access_token" on the platform's authorisation host) and scope.
  direct::PlatformAuth auth;
  // The platform's API base, ending "/v4".
  std::string api_base;
  // The maker's service's client-pair address.
  std::string pair_service;
  RefreshLockWait lock_wait;
};

// The production addresses of the platform and the maker's service.
SignInSettings platform_settings(const std::filesystem::path& app_data_dir);

// A session is due for renewal from four hours before its access expiry.
inline constexpr std::int64_t kRenewalWindowMs = 14'400'000;
// A client refused on renewal is not asked again with the same pair for fifteen minutes.
inline constexpr std::int64_t kHoldOffMs = 900'000;

// The request to the maker's service for the platform client pair: the provider, the version of a
// refused pair to replace, this machine's device key text and the instant, signed with the device
// key (the signature goes in "X-Pexa-Signature", base64url of the deterministic DER ECDSA-SHA256
// over the body).
std::optional<transport::ServiceRequest> client_pair_request(const std::string& address,
                                                             const std::optional<std::string>& held_version,
                                                             const DeviceKey& key, std::int64_t now_ms);

struct Busy {
  enum class Kind : std::uint8_t { SignIn, Renewal };
  std::uint64_t ticket = 0;
  Kind kind = Kind::SignIn;
  friend bool operator==(const Busy&, const Busy&) = default;
};

// A renewal of one particular session was turned away because the platform refused the client.
struct HoldOff {
  AccountHandle account;
  std::optional<std::string> pair_version;
  std::int64_t access_expiry = 0;
  std::int64_t until = 0;
};

struct SessionState {
  std::optional<AccountHandle> account;
  std::optional<HoldOff> hold_off;
  SessionPhase phase{SessionPhase::Starting{}};
  std::optional<Busy> busy;
  SessionStanding standing{SessionStanding::Nothing{}};
  std::uint64_t generation = 0;

  SessionView view() const { return SessionView{phase, busy.has_value(), standing}; }
};

// Operations on a locked state.
void signed_in_from_session(SessionState& state, const DirectSession& session, const AccountRecord& record);
void expire_if_past(SessionState& state, const DirectSession& session, const AccountRecord& record,
                    std::int64_t now_ms);
void fail_renewing(SessionState& state, SessionStanding standing);
HoldOff session_snapshot(const StoredSession& stored, std::int64_t now_ms);

class SigningIn {
 public:
  SigningIn(SignInSettings settings, transport::Client api, std::shared_ptr<SecretItems> items);

  SessionView view() const;
  // The held account while the phase is signed in or renewing.
  std::optional<AccountHandle> signed_in_account() const;
  // Read from the keychain without the lock.
  std::optional<std::pair<AccountHandle, std::vector<std::int64_t>>> studios() const;
  std::optional<std::pair<AccountHandle, std::string>> bearer() const;
  std::optional<std::pair<StoredSession, AccountRecord>> held_session_and_record() const;
  HeldSession held_session() const;

  // Signs in with the login as typed and the password (lent for the attempt, never kept).
  SessionView sign_in(std::string_view login, std::string_view password, std::int64_t now_ms);

  // The "restore_session" command's decision: reads the held session, settles the phase, and
  // renews it when due.
  SessionView restore_session(std::int64_t now_ms);
  // Renews the held session when it is due; changes nothing else.
  SessionView renew_if_due(std::int64_t now_ms);
  // A renewal asked for by a platform call (after a re-authentication answer), without any test of
  // time.
  SessionView renew_held(std::int64_t now_ms);
  // Releases the held session and clears the selection.
  SessionView sign_out();

  // Renews a held session the caller found due, after it marked the state busy with `generation`.
  SessionView restore(StoredSession session, AccountRecord record, std::uint64_t generation, std::int64_t now_ms);

  // The renewal lock, unless this process is renewing (then Elsewhere at once).
  RefreshLock take_refresh_lock() const;
  RefreshLock lock_for_refresh() const;

  const SignInSettings& settings() const { return settings_; }
  const std::shared_ptr<direct::RefreshClaims>& claims() const { return claims_; }

 private:
  struct Grant;
  using Lock = std::unique_lock<std::mutex>;

  // Marks the state busy renewing the held session, releases the state lock and renews it.
  SessionView begin_renewal(Lock& lock, HeldPresent& present, std::int64_t now_ms);

  SessionView renew(StoredSession session, const AccountRecord& record, std::uint64_t generation,
                    std::int64_t now_ms, std::optional<StoredSession>* hand_back, bool second_try);
  SessionView refresh_studios(const StoredSession& renewed, const AccountRecord& record, std::uint64_t generation);
  SessionView refetch_client_pair(StoredSession& session, std::uint64_t generation, bool& go_on, std::int64_t now_ms);
  void end_session(SessionState& state, const AccountHandle& account, const std::optional<DirectSession>& expected);
  void settle_from_stored(SessionState& state, std::int64_t now_ms);
  // The generation-checked keep of a session after the state moved on: only over the write-ahead
  // copy it replaces.
  void keep_over_write_ahead(const StoredSession& replacement, const DirectSession& write_ahead);

  Grant request_grant(const ClientPair& pair, std::string_view login, std::string_view password);
  pexa_core::Result<ClientPair, PairFault> fetch_client_pair(const std::optional<std::string>& held_version,
                                                             const DeviceKey& key, std::int64_t now_ms);
  // The studios a token reaches, or the refusal the read comes to.
  pexa_core::Result<std::vector<std::int64_t>, ProviderRefusal> read_studios(const std::string& access_token);

  SignInSettings settings_;
  transport::Client api_;
  std::shared_ptr<SecretItems> items_;
  std::shared_ptr<direct::RefreshClaims> claims_;
  std::shared_ptr<std::atomic<bool>> renewing_;
  mutable std::mutex mutex_;
  SessionState state_;
};

}  // namespace pexa_session::signin

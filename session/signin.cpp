#include "session/signin.hpp"

#include <limits>

#include "core/crypto.hpp"
#include "core/overloaded.hpp"
#include "platform/random.hpp"
#include "provider/jobs.hpp"
#include "session/device.hpp"
#include "store/caches/base64.hpp"

namespace pexa_session::signin {
namespace {

namespace json = pexa_core::json;
using pexa_core::Overloaded;
using Code = ProviderRefusal::Code;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t window_start(std::int64_t expiry) {
  return expiry < kMin + kRenewalWindowMs ? kMin : expiry - kRenewalWindowMs;
}

bool is_due(const DirectSession& s, std::int64_t now_ms) {
  return s.refresh_token.has_value() && now_ms >= window_start(s.access_expires_at_ms);
}

SignInFault refused(Code code) { return SignInFault{SignInFault::Refused{ProviderRefusal{code, 0}}}; }

}  // namespace

SignInSettings platform_settings(const std::filesystem::path& app_data_dir) {
  SignInSettings s;
  s.refresh_lock = app_data_dir / "refresh.lock";
  s.auth = direct::PlatformAuth{"https://api.gotphoto.de/oauth/access_token", std::string(direct::kScope)};
  s.api_base = std::string(pexa_provider::kProductionApiBase);
  s.pair_service = "https://service.pexa.photo/v1/client-pair";
  return s;
}

std::optional<transport::ServiceRequest> client_pair_request(const std::string& address,
                                                             const std::optional<std::string>& held_version,
                                                             const DeviceKey& key, std::int64_t now_ms) {
  const auto signer = device::Signer::of_device_key(key);
  if (!signer) return std::nullopt;
  json::Ordered body = client_pair_fields(held_version);
  body["device"] = device::key_text(signer->key());
  body["at_ms"] = now_ms;
  std::string text = json::compact(body);
  const auto signature = signer->sign(text);
  if (!signature) return std::nullopt;
  return transport::ServiceRequest(address,
                                   {{"Content-Type", "application/json"},
                                    {"Accept", "application/json"},
                                    {"X-Pexa-Signature", device::base64url(*signature)}},
                                   std::move(text), 0);
}

// ---- Operations on a locked state ----

void signed_in_from_session(SessionState& state, const DirectSession& session, const AccountRecord& record) {
  state.account = record.id;
  state.phase = SessionPhase{
      SignedIn{record.label, session.studios, session.access_expires_at_ms, session.refresh_token.has_value()}};
}

void expire_if_past(SessionState& state, const DirectSession& session, const AccountRecord& record,
                    std::int64_t now_ms) {
  if (now_ms < session.access_expires_at_ms) {
    signed_in_from_session(state, session, record);
    return;
  }
  state.account.reset();
  state.phase = SessionPhase{SessionPhase::SignedOut{}};
}

void fail_renewing(SessionState& state, SessionStanding standing) {
  if (!state.phase.is_renewing()) return;
  state.standing = std::move(standing);
  state.phase = SessionPhase{SessionPhase::SignedOut{}};
}

HoldOff session_snapshot(const StoredSession& stored, std::int64_t now_ms) {
  return HoldOff{stored.session.account, stored.pair.version, stored.session.access_expires_at_ms,
                 now_ms > kMax - kHoldOffMs ? kMax : now_ms + kHoldOffMs};
}

// ---- SigningIn ----

struct SigningIn::Grant {
  std::optional<SignInFault> fault;
  std::optional<direct::TokenReply> token;
  std::optional<ClientPair> pair;
  std::vector<std::int64_t> studios;
};

SigningIn::SigningIn(SignInSettings settings, transport::Client api, std::shared_ptr<SecretItems> items)
    : settings_(std::move(settings)),
      api_(std::move(api)),
      items_(std::move(items)),
      claims_(direct::RefreshClaims::make()),
      renewing_(std::make_shared<std::atomic<bool>>(false)) {}

SessionView SigningIn::view() const {
  std::lock_guard lock(mutex_);
  return state_.view();
}

std::optional<AccountHandle> SigningIn::signed_in_account() const {
  std::lock_guard lock(mutex_);
  if ((state_.phase.is_signed_in() || state_.phase.is_renewing()) && state_.account) return state_.account;
  return std::nullopt;
}

HeldSession SigningIn::held_session() const { return signin::held_session(*items_); }

std::optional<std::pair<StoredSession, AccountRecord>> SigningIn::held_session_and_record() const {
  HeldSession held = held_session();
  if (auto* p = std::get_if<HeldPresent>(&held)) return std::make_pair(std::move(p->stored), std::move(p->record));
  return std::nullopt;
}

std::optional<std::pair<AccountHandle, std::vector<std::int64_t>>> SigningIn::studios() const {
  auto held = held_session_and_record();
  if (!held) return std::nullopt;
  return std::make_pair(held->first.session.account, held->first.session.studios);
}

std::optional<std::pair<AccountHandle, std::string>> SigningIn::bearer() const {
  auto held = held_session_and_record();
  if (!held) return std::nullopt;
  return std::make_pair(held->first.session.account, held->first.session.access_token);
}

RefreshLock SigningIn::lock_for_refresh() const { return lock_refresh_file(settings_.refresh_lock, settings_.lock_wait); }

RefreshLock SigningIn::take_refresh_lock() const {
  if (renewing_->load()) return RefreshLock{RefreshLock::Kind::Elsewhere, std::nullopt};
  return lock_for_refresh();
}

pexa_core::Result<ClientPair, PairFault> SigningIn::fetch_client_pair(const std::optional<std::string>& held_version,
                                                                      const DeviceKey& key, std::int64_t now_ms) {
  const auto request = client_pair_request(settings_.pair_service, held_version, key, now_ms);
  if (!request) return pexa_core::err(PairFault::NothingHereMendsIt);
  const auto reply = transport::send_service_request(api_, *request);
  if (!reply) return pexa_core::err(PairFault::CouldNotReach);
  auto pair = parse_client_pair(reply->status, reply->body);
  if (!pair) return pexa_core::err(pair_fault_of(pair.error()));
  return std::move(pair).value();
}

pexa_core::Result<std::vector<std::int64_t>, ProviderRefusal> SigningIn::read_studios(const std::string& access_token) {
  const auto at = pexa_provider::gotphoto::endpoints(settings_.api_base);
  const auto reply =
      transport::send_provider_request(pexa_provider::gotphoto::get_request(at, access_token, "/accounts"), api_);
  if (reply.status == 0) return pexa_core::err(ProviderRefusal{Code::NoReply, 0});
  auto ids = pexa_provider::gotphoto::parse_accounts(reply);
  if (!ids) return pexa_core::err(ProviderRefusal{Code::StudiosNotRead, 0});
  return std::move(ids).value();
}

SigningIn::Grant SigningIn::request_grant(const ClientPair& pair, std::string_view login, std::string_view password) {
  Grant g;
  const auto outcome = transport::post_token_form(api_, direct::password_form(settings_.auth, pair, login, password));
  auto token = direct::read_token_outcome(settings_.auth, outcome);
  if (!token) {
    const auto kind = token.error().kind;
    if (kind == direct::DirectErrorKind::ClientRefused || kind == direct::DirectErrorKind::GrantRefused) {
      g.fault = refused(Code::ClientRefused);
      g.pair = pair;  // the refused pair, whose version the repeat names
    } else {
      g.fault = SignInFault{SignInFault::Refused{refusal_of(token.error())}};
    }
    return g;
  }
  g.token = std::move(token).value();
  g.pair = pair;
  return g;
}

SessionView SigningIn::sign_in(std::string_view login, std::string_view password, std::int64_t now_ms) {
  const std::string norm(account::normalized_login(login));
  std::uint64_t ticket = 0;
  std::optional<DeviceKey> key;
  {
    std::lock_guard lock(mutex_);
    if (state_.busy && state_.busy->kind == Busy::Kind::SignIn) return state_.view();
    if (norm.empty()) {
      state_.standing = failed(SignInFault{SignInFault::NoLogin{}});
      state_.phase = SessionPhase{SessionPhase::SignedOut{}};
      return state_.view();
    }
    state_.standing = SessionStanding{SessionStanding::Nothing{}};
    ticket = ++state_.generation;
    state_.busy = Busy{ticket, Busy::Kind::SignIn};
    auto device = items_->device_key();
    if (!device) {
      if (state_.busy && state_.busy->ticket == ticket) state_.busy.reset();
      state_.standing = failed(SignInFault{SignInFault::CouldNotPrepare{device.error()}});
      state_.phase = SessionPhase{SessionPhase::SignedOut{}};
      return state_.view();
    }
    key = std::move(device).value();
  }

  // Phase two: the network, without the lock.
  Grant grant = [&]() -> Grant {
    auto pair = fetch_client_pair(std::nullopt, *key, now_ms);
    if (!pair) return Grant{SignInFault{SignInFault::NoPair{pair.error()}}, {}, {}, {}};
    Grant g = request_grant(*pair, norm, password);
    if (g.fault && !g.token && g.pair) {
      // The client or the grant type was refused: one fresh pair, one more grant.
      auto fresh = fetch_client_pair(g.pair->version, *key, now_ms);
      if (!fresh) return Grant{SignInFault{SignInFault::NoPair{fresh.error()}}, {}, {}, {}};
      if (fresh->version == g.pair->version) return Grant{refused(Code::ClientRefused), {}, {}, {}};
      g = request_grant(*fresh, norm, password);
    }
    if (!g.token) return Grant{g.fault, {}, {}, {}};
    auto studios = read_studios(g.token->access_token);
    if (!studios) return Grant{SignInFault{SignInFault::Refused{studios.error()}}, {}, {}, {}};
    if (studios->empty()) return Grant{SignInFault{SignInFault::NoStudio{}}, {}, {}, {}};
    g.studios = std::move(studios).value();
    return g;
  }();

  // Phase three: keep what came back.
  const RefreshLock refresh = take_refresh_lock();
  std::lock_guard lock(mutex_);
  if (state_.busy && state_.busy->ticket == ticket) state_.busy.reset();
  if (state_.generation != ticket) return state_.view();
  auto fail = [&](SignInFault f) {
    state_.standing = failed(std::move(f));
    state_.phase = SessionPhase{SessionPhase::SignedOut{}};
    return state_.view();
  };
  if (grant.fault) return fail(*grant.fault);

  auto index = read_accounts_index(*items_);
  if (!index) return fail(SignInFault{SignInFault::Accounts{index.error()}});
  std::optional<AccountHandle> handle;
  for (const AccountRecord& r : index->accounts) {
    if (account::normalized_login(r.label) == norm) {
      handle = r.id;
      break;
    }
  }
  if (!handle) {
    std::array<std::uint8_t, 16> bytes{};
    if (!pexa_platform::random_bytes(bytes)) {
      return fail(SignInFault{SignInFault::CouldNotPrepare{KeychainRefusal{KeychainRefusal::NoEntropy{}}}});
    }
    handle = AccountHandle::of_bytes(bytes);
  }
  auto session = direct::session_from_grant(*handle, grant.studios, *grant.token, now_ms);
  if (!session) return fail(SignInFault{SignInFault::NoStudio{}});
  const AccountRecord record{*handle, grant.studios, norm};
  index->keep_selected(record);
  if (auto written = write_accounts_index(*items_, *index); !written) {
    return fail(SignInFault{SignInFault::NotKept{written.error()}});
  }
  if (auto kept = keep_session(*items_, StoredSession{*session, *grant.pair}); !kept) {
    return fail(SignInFault{SignInFault::NotKept{kept.error()}});
  }
  state_.standing = SessionStanding{SessionStanding::Nothing{}};
  signed_in_from_session(state_, *session, record);
  return state_.view();
}

void SigningIn::end_session(SessionState& state, const AccountHandle& account,
                            const std::optional<DirectSession>& expected) {
  SessionRead read = read_session(*items_, account);
  if (auto* stored = std::get_if<StoredSession>(&read)) {
    if (!stored->session.refresh_token || (expected && stored->session == *expected)) {
      (void)release_session(*items_, account);
    }
  }
  // The selection goes only while it names this account: another running copy may have signed
  // another login in since, and ending this session must not sign that one out.
  if (auto index = read_accounts_index(*items_); index && index->selected == account) {
    index->clear_selected();
    (void)write_accounts_index(*items_, *index);
  }
  ++state.generation;
  state.standing = SessionStanding{SessionStanding::Ended{}};
  state.phase = SessionPhase{SessionPhase::SignedOut{}};
}

void SigningIn::settle_from_stored(SessionState& state, std::int64_t now_ms) {
  auto held = held_session_and_record();
  if (!held) {
    state.account.reset();
    state.phase = SessionPhase{SessionPhase::SignedOut{}};
    return;
  }
  expire_if_past(state, held->first.session, held->second, now_ms);
}

void SigningIn::keep_over_write_ahead(const StoredSession& replacement, const DirectSession& write_ahead) {
  SessionRead read = read_session(*items_, replacement.session.account);
  if (auto* stored = std::get_if<StoredSession>(&read); stored && stored->session == write_ahead) {
    (void)keep_session(*items_, replacement);
  }
}

SessionView SigningIn::restore_session(std::int64_t now_ms) {
  Lock lock(mutex_);
  if (state_.busy) return state_.view();
  HeldSession held = held_session();
  if (std::holds_alternative<HeldNone>(held)) {
    state_.phase = SessionPhase{SessionPhase::SignedOut{}};
    return state_.view();
  }
  if (auto* damaged = std::get_if<HeldDamaged>(&held)) {
    (void)release_session(*items_, damaged->record.id);
    state_.account.reset();
    ++state_.generation;
    state_.phase = SessionPhase{SessionPhase::SignedOut{}};
    state_.standing = SessionStanding{SessionStanding::Nothing{}};
    return state_.view();
  }
  auto& present = std::get<HeldPresent>(held);
  const DirectSession& s = present.stored.session;
  if (!s.refresh_token) {
    if (now_ms < s.access_expires_at_ms) {
      signed_in_from_session(state_, s, present.record);
    } else {
      end_session(state_, present.record.id, std::nullopt);
    }
    return state_.view();
  }
  if (now_ms < window_start(s.access_expires_at_ms)) {
    signed_in_from_session(state_, s, present.record);
    return state_.view();
  }
  if (now_ms < s.access_expires_at_ms) {
    signed_in_from_session(state_, s, present.record);
  } else {
    state_.account = present.record.id;
    state_.phase = SessionPhase{SessionPhase::Renewing{present.record.label}};
  }
  return begin_renewal(lock, present, now_ms);
}

SessionView SigningIn::renew_if_due(std::int64_t now_ms) {
  Lock lock(mutex_);
  if (state_.busy) return state_.view();
  HeldSession held = held_session();
  auto* present = std::get_if<HeldPresent>(&held);
  if (!present || !is_due(present->stored.session, now_ms)) return state_.view();
  if (now_ms >= present->stored.session.access_expires_at_ms) {
    state_.account = present->record.id;
    state_.phase = SessionPhase{SessionPhase::Renewing{present->record.label}};
  }
  return begin_renewal(lock, *present, now_ms);
}

SessionView SigningIn::renew_held(std::int64_t now_ms) {
  Lock lock(mutex_);
  if (state_.busy) return state_.view();
  HeldSession held = held_session();
  auto* present = std::get_if<HeldPresent>(&held);
  if (!present || !present->stored.session.refresh_token) return state_.view();
  return begin_renewal(lock, *present, now_ms);
}

SessionView SigningIn::begin_renewal(Lock& lock, HeldPresent& present, std::int64_t now_ms) {
  const std::uint64_t generation = state_.generation;
  state_.busy = Busy{generation, Busy::Kind::Renewal};
  lock.unlock();
  return restore(std::move(present.stored), std::move(present.record), generation, now_ms);
}

SessionView SigningIn::restore(StoredSession session, AccountRecord record, std::uint64_t generation,
                               std::int64_t now_ms) {
  bool held_off = false;
  {
    std::lock_guard lock(mutex_);
    const auto& h = state_.hold_off;
    held_off = h && h->account == session.session.account && h->pair_version == session.pair.version &&
               h->access_expiry == session.session.access_expires_at_ms && now_ms < h->until &&
               now_ms < session.session.access_expires_at_ms;
  }
  if (!held_off) {
    std::optional<StoredSession> hand_back;
    SessionView v = renew(session, record, generation, now_ms, &hand_back, false);
    if (!hand_back) return v;
    session = std::move(*hand_back);
  }
  bool go_on = false;
  SessionView v = refetch_client_pair(session, generation, go_on, now_ms);
  if (!go_on) return v;
  return renew(std::move(session), record, generation, now_ms, nullptr, true);
}

SessionView SigningIn::refetch_client_pair(StoredSession& session, std::uint64_t generation, bool& go_on,
                                           std::int64_t now_ms) {
  auto clear_busy = [&] {
    if (state_.busy && state_.busy->ticket == generation) state_.busy.reset();
  };
  std::optional<DeviceKey> key;
  {
    std::lock_guard lock(mutex_);
    if (state_.generation != generation) {
      clear_busy();
      return state_.view();
    }
    auto device = items_->device_key();
    if (!device) {
      clear_busy();
      fail_renewing(state_, failed(SignInFault{SignInFault::CouldNotPrepare{device.error()}}));
      return state_.view();
    }
    key = std::move(device).value();
  }
  auto pair = fetch_client_pair(session.pair.version, *key, now_ms);

  RefreshLock refresh = lock_for_refresh();
  if (refresh.kind == RefreshLock::Kind::Elsewhere) {
    std::lock_guard lock(mutex_);
    clear_busy();
    if (state_.generation == generation && state_.phase.is_renewing()) {
      fail_renewing(state_, failed(SignInFault{SignInFault::RenewingElsewhere{}}));
    }
    return state_.view();
  }
  renewing_->store(true);
  RefreshLockGuard guard(std::move(refresh), renewing_);
  std::lock_guard lock(mutex_);
  if (state_.generation != generation) {
    clear_busy();
    return state_.view();
  }
  if (!pair) {
    clear_busy();
    fail_renewing(state_, failed(SignInFault{SignInFault::NoPair{pair.error()}}));
    return state_.view();
  }
  if (pair->version == session.pair.version) {
    clear_busy();
    fail_renewing(state_, failed(refused(Code::ClientRefused)));
    return state_.view();
  }
  auto held = held_session_and_record();
  if (!held || !(held->first == session)) {
    clear_busy();
    settle_from_stored(state_, now_ms);
    return state_.view();
  }
  StoredSession renewed{session.session, std::move(pair).value()};
  if (auto kept = keep_session(*items_, renewed); !kept) {
    clear_busy();
    fail_renewing(state_, failed(SignInFault{SignInFault::NotKept{kept.error()}}));
    return state_.view();
  }
  session = std::move(renewed);
  go_on = true;
  return state_.view();
}

SessionView SigningIn::renew(StoredSession session, const AccountRecord& record, std::uint64_t generation,
                             std::int64_t now_ms, std::optional<StoredSession>* hand_back, bool second_try) {
  auto clear_busy = [&] {
    if (state_.busy && state_.busy->ticket == generation) state_.busy.reset();
  };

  // 1-2. The renewal lock.
  RefreshLock refresh = lock_for_refresh();
  if (refresh.kind == RefreshLock::Kind::Elsewhere) {
    std::lock_guard lock(mutex_);
    clear_busy();
    if (state_.generation != generation) return state_.view();
    if (state_.phase.is_renewing()) {
      fail_renewing(state_, failed(SignInFault{SignInFault::RenewingElsewhere{}}));
    } else {
      settle_from_stored(state_, now_ms);
    }
    return state_.view();
  }
  // 3. This process is renewing.
  renewing_->store(true);
  std::optional<RefreshLockGuard> guard;
  guard.emplace(std::move(refresh), renewing_);
  Lock lock(mutex_);
  const auto out = [&] {
    clear_busy();
    return state_.view();
  };

  // 4-5. What is stored now decides what is renewed.
  if (state_.generation != generation) return out();
  auto held = held_session_and_record();
  if (!held) {
    clear_busy();
    if (state_.phase.is_renewing()) state_.phase = SessionPhase{SessionPhase::SignedOut{}};
    return state_.view();
  }
  const StoredSession stored = held->first;
  if (stored.session.account != session.session.account) {
    expire_if_past(state_, stored.session, held->second, now_ms);
    return out();
  }
  if (!(stored == session)) {
    const DirectSession& s = stored.session;
    if (s.refresh_token && is_due(s, now_ms)) {
      session = stored;
    } else if (s.refresh_token || now_ms < s.access_expires_at_ms) {
      // Another copy renewed it, or signed in again: adopt what it kept.
      signed_in_from_session(state_, s, record);
      return out();
    } else {
      end_session(state_, s.account, std::nullopt);
      return out();
    }
  }

  // 6. One renewal per account in this process.
  auto claim = claims_->claim(session.session.account);
  if (!claim) {
    fail_renewing(state_, failed(refused(Code::NeverSent)));
    return out();
  }
  // 7. The form.
  auto prepared = direct::refresh_form(session.session, settings_.auth, session.pair, *claim);
  if (!prepared) {
    if (prepared.error() == direct::RefreshRefusal::AlreadySpent) {
      end_session(state_, session.session.account, stored.session);
    } else {
      end_session(state_, session.session.account, std::nullopt);
    }
    return out();
  }
  // 8. Write ahead: no copy may find this refresh token stored once it may have left.
  const StoredSession write_ahead{prepared->without_refresh, session.pair};
  if (auto kept = keep_session(*items_, write_ahead); !kept) {
    fail_renewing(state_, failed(SignInFault{SignInFault::NotKept{kept.error()}}));
    return out();
  }
  SessionRead back = read_session(*items_, session.session.account);
  auto* back_stored = std::get_if<StoredSession>(&back);
  auto request = back_stored ? direct::spend_refresh(*prepared, back_stored->session)
                             : pexa_core::Result<transport::ServiceRequest, direct::RefreshRefusal>(
                                   pexa_core::err(direct::RefreshRefusal::SessionChanged));
  if (!request) {
    end_session(state_, session.session.account, std::nullopt);
    return out();
  }
  claim.reset();

  // 9. The request, with the renewal lock held and the state lock released.
  lock.unlock();
  const auto posted = transport::post_token_form(api_, *request);
  lock.lock();

  // 10. The reply.
  clear_busy();
  const direct::RefreshOutcome result = direct::apply_token_reply(std::move(*prepared), posted, now_ms);
  if (state_.generation != generation) {
    // Something newer took over the screen. A token that is still good, or its replacement, is
    // still kept for its account, but only over the write-ahead copy it stands for.
    if (result.kind == direct::RefreshOutcomeKind::Renewed) {
      keep_over_write_ahead(StoredSession{result.session, session.pair}, write_ahead.session);
    } else if (result.kind == direct::RefreshOutcomeKind::Unspent ||
               result.kind == direct::RefreshOutcomeKind::RefusedKept) {
      keep_over_write_ahead(session, write_ahead.session);
    }
    return state_.view();
  }
  switch (result.kind) {
    case direct::RefreshOutcomeKind::Renewed: {
      const StoredSession renewed{result.session, session.pair};
      if (auto kept = keep_session(*items_, renewed); !kept) {
        end_session(state_, session.session.account, std::nullopt);
        return state_.view();
      }
      state_.standing = SessionStanding{SessionStanding::Nothing{}};
      signed_in_from_session(state_, renewed.session, record);
      lock.unlock();
      guard.reset();
      return refresh_studios(renewed, record, generation);
    }
    case direct::RefreshOutcomeKind::Unspent:
      if (auto kept = keep_session(*items_, session); !kept) {
        end_session(state_, session.session.account, std::nullopt);
      } else {
        fail_renewing(state_, failed(refused(Code::NeverSent)));
      }
      return state_.view();
    case direct::RefreshOutcomeKind::RefusedKept:
      if (auto kept = keep_session(*items_, session); !kept) {
        end_session(state_, session.session.account, std::nullopt);
        return state_.view();
      }
      state_.hold_off = session_snapshot(session, now_ms);
      if (!second_try && hand_back) {
        state_.busy = Busy{state_.generation, Busy::Kind::Renewal};
        *hand_back = session;
        return state_.view();
      }
      fail_renewing(state_, failed(SignInFault{SignInFault::Refused{refusal_of(result.error)}}));
      return state_.view();
    case direct::RefreshOutcomeKind::RefusedDropped:
      if (result.error.kind != direct::DirectErrorKind::CredentialsRefused &&
          now_ms < write_ahead.session.access_expires_at_ms) {
        signed_in_from_session(state_, write_ahead.session, record);
      } else {
        end_session(state_, session.session.account, std::nullopt);
      }
      return state_.view();
  }
  return state_.view();
}

SessionView SigningIn::refresh_studios(const StoredSession& renewed, const AccountRecord& record,
                                       std::uint64_t generation) {
  auto studios = read_studios(renewed.session.access_token);
  std::optional<RefreshLock> refresh;
  if (!renewing_->load()) {
    refresh = lock_for_refresh();
    if (refresh->kind == RefreshLock::Kind::Elsewhere) return view();
  }
  std::lock_guard lock(mutex_);
  if (!studios || studios->empty() || state_.generation != generation || *studios == renewed.session.studios) {
    return state_.view();
  }
  auto held = held_session_and_record();
  if (!held || !(held->first == renewed)) return state_.view();
  auto fresh = direct::with_fresh_studios(renewed.session, *studios);
  const StoredSession updated{*fresh, renewed.pair};
  if (!keep_session(*items_, updated)) return state_.view();
  if (auto index = read_accounts_index(*items_)) {
    index->keep_selected(AccountRecord{record.id, *studios, record.label});
    (void)write_accounts_index(*items_, *index);
  }
  signed_in_from_session(state_, updated.session, record);
  return state_.view();
}

SessionView SigningIn::sign_out() {
  const RefreshLock refresh = take_refresh_lock();
  std::lock_guard lock(mutex_);
  ++state_.generation;
  HeldSession held = held_session();
  const AccountRecord* record = std::visit(Overloaded{
                                               [](const HeldNone&) -> const AccountRecord* { return nullptr; },
                                               [](const HeldDamaged& d) { return &d.record; },
                                               [](const HeldPresent& p) { return &p.record; },
                                           },
                                           held);
  if (!record) {
    state_.phase = SessionPhase{SessionPhase::SignedOut{}};
    state_.standing = SessionStanding{SessionStanding::Nothing{}};
    return state_.view();
  }
  if (auto released = release_session(*items_, record->id); !released) {
    state_.standing = failed(SignInFault{SignInFault::NotReleased{released.error()}});
    return state_.view();
  }
  auto index = read_accounts_index(*items_);
  if (!index) {
    state_.standing = failed(SignInFault{SignInFault::Accounts{index.error()}});
    return state_.view();
  }
  if (const AccountRecord* selected = index->selected_record(); selected && selected->id == record->id) {
    index->clear_selected();
  }
  if (auto written = write_accounts_index(*items_, *index); !written) {
    state_.standing = failed(SignInFault{SignInFault::NotReleased{written.error()}});
    return state_.view();
  }
  state_.standing = SessionStanding{SessionStanding::Nothing{}};
  state_.phase = SessionPhase{SessionPhase::SignedOut{}};
  return state_.view();
}

}  // namespace pexa_session::signin

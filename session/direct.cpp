#include "session/direct.hpp"

#include <limits>

#include <openssl/sha.h>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "session/members.hpp"

namespace pexa_session::direct {
namespace {

namespace json = pexa_core::json;
using pexa_core::err;

constexpr std::int64_t kMaxLifetimeMs = 180'000'000;

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

void encode_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

ServiceRequest token_request(const PlatformAuth& auth, std::string body) {
  return ServiceRequest(auth.endpoint,
                        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
                        std::move(body), 0);
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t c = pexa_core::text::next_code_point(s, i);
    if (pexa_core::text::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

pexa_core::Result<TokenReply, DirectError> read_token_body(const PlatformAuth& auth, std::string_view body) {
  const DirectError unreadable{DirectErrorKind::Unreadable, 200};
  auto v = json::parse(body, transport::kSignInValueCap);
  if (!v) return err(unreadable);
  std::vector<Slot> slots = {{"access_token"}, {"token_type"}, {"expires_in"}, {"refresh_token"}, {"scope"}};
  if (!collect(*v, slots)) return err(unreadable);
  for (int i : {0, 1, 3, 4}) {
    if (present(slots[i]) && !present(slots[i])->is_string()) return err(unreadable);
  }
  std::optional<std::int64_t> expires_in;
  if (const json::Value* e = present(slots[2])) {
    auto n = json::as_i64(*e);
    if (!n) return err(unreadable);
    expires_in = *n;
  }
  if (const json::Value* scope = present(slots[4])) {
    const auto asked = words(auth.scope);
    for (std::string_view granted : words(scope->string)) {
      if (std::find(asked.begin(), asked.end(), granted) == asked.end()) {
        return err(DirectError{DirectErrorKind::ProviderUntrusted, 200});
      }
    }
  }
  const json::Value* access = present(slots[0]);
  if (!access || !expires_in || access->string.empty() || *expires_in <= 0) return err(unreadable);
  TokenReply reply;
  reply.access_token = access->string;
  reply.token_type = present(slots[1]) ? present(slots[1])->string : "Bearer";
  if (const json::Value* refresh = present(slots[3]); refresh && !refresh->string.empty()) {
    reply.refresh_token = refresh->string;
  }
  reply.expires_in = *expires_in;
  return reply;
}

DirectErrorKind read_error_body(std::uint16_t status, std::string_view body) {
  auto v = json::parse(body, transport::kSignInValueCap);
  if (!v) return DirectErrorKind::CredentialsRefused;
  std::vector<Slot> slots = {{"error"}};
  if (!collect(*v, slots)) return DirectErrorKind::CredentialsRefused;
  const json::Value* code = present(slots[0]);
  if (!code || !code->is_string()) return DirectErrorKind::CredentialsRefused;
  const std::string& e = code->string;
  if (e == "invalid_client" || e == "invalid_scope") return DirectErrorKind::ClientRefused;
  if (e == "invalid_request") return status == 400 ? DirectErrorKind::ClientRefused : DirectErrorKind::CredentialsRefused;
  if (e == "unauthorized_client" || e == "unsupported_grant_type") return DirectErrorKind::GrantRefused;
  return DirectErrorKind::CredentialsRefused;
}

}  // namespace

std::string form_encode(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  // A form may carry a password or a client secret: it is written into one buffer of its final
  // size, so no outgrown copy of it is left behind unwiped.
  std::size_t size = 0;
  for (const auto& [name, value] : pairs) size += 3 * (name.size() + value.size()) + 2;
  std::string out;
  out.reserve(size);
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    encode_into(out, name);
    out.push_back('=');
    encode_into(out, value);
  }
  return out;
}

ServiceRequest password_form(const PlatformAuth& auth, const ClientPair& pair, std::string_view login,
                             std::string_view password) {
  return token_request(auth, form_encode({{"grant_type", "password"},
                                          {"username", login},
                                          {"password", password},
                                          {"scope", auth.scope},
                                          {"client_id", pair.client_id},
                                          {"client_secret", pair.client_secret}}));
}

TokenReply::~TokenReply() {
  pexa_core::crypto::wipe(access_token);
  if (refresh_token) pexa_core::crypto::wipe(*refresh_token);
}

pexa_core::Result<TokenReply, DirectError> parse_token_reply(const PlatformAuth& auth, std::uint16_t status,
                                                             std::string_view body) {
  if (status == 0) return err(DirectError{DirectErrorKind::NoReply, 0});
  if (status == 200) return read_token_body(auth, body);
  if (status == 400 || status == 401) return err(DirectError{read_error_body(status, body), status});
  if (status == 429 || (status >= 500 && status <= 599)) {
    return err(DirectError{DirectErrorKind::ProviderUnavailable, status});
  }
  return err(DirectError{DirectErrorKind::Unrecognized, status});
}

pexa_core::Result<TokenReply, DirectError> read_token_outcome(const PlatformAuth& auth, const FormOutcome& outcome) {
  if (!outcome) {
    return err(DirectError{outcome.error() == transport::FormFailure::NeverSent ? DirectErrorKind::NeverSent
                                                                                : DirectErrorKind::NoReply,
                           0});
  }
  return parse_token_reply(auth, outcome->status, outcome->body);
}

std::int64_t expiry_after(std::int64_t now_ms, std::int64_t expires_in) {
  std::int64_t lifetime = 0;
  if (expires_in > 0) {
    lifetime = expires_in > kMaxLifetimeMs / 1000 ? kMaxLifetimeMs : expires_in * 1000;
  }
  if (now_ms > std::numeric_limits<std::int64_t>::max() - lifetime) return std::numeric_limits<std::int64_t>::max();
  return now_ms + lifetime;
}

DirectSession::~DirectSession() {
  pexa_core::crypto::wipe(access_token);
  if (refresh_token) pexa_core::crypto::wipe(*refresh_token);
}

DirectSession DirectSession::without_refresh_token() const {
  DirectSession copy = *this;
  if (copy.refresh_token) pexa_core::crypto::wipe(*copy.refresh_token);
  copy.refresh_token.reset();
  return copy;
}

std::string write_session(const DirectSession& s) {
  json::Ordered o = json::Ordered::object();
  o["format"] = "direct.v1";
  o["account"] = s.account.text();
  o["provider"] = "got_photo";
  o["studios"] = s.studios;
  o["access_token"] = s.access_token;
  o["token_type"] = s.token_type;
  o["access_expires_at_ms"] = s.access_expires_at_ms;
  o["refresh_token"] = s.refresh_token ? json::Ordered(*s.refresh_token) : json::Ordered(nullptr);
  std::string text = json::compact(o);
  // The writer's own copy held the tokens.
  for (auto& [key, value] : o.items()) {
    if (value.is_string()) pexa_core::crypto::wipe(value.get_ref<std::string&>());
  }
  return text;
}

std::optional<DirectSession> read_session(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  std::vector<Slot> slots = {{"format"},       {"account"},    {"provider"},             {"studios"},
                             {"access_token"}, {"token_type"}, {"access_expires_at_ms"}, {"refresh_token"}};
  if (!collect(*v, slots)) return std::nullopt;
  for (int i = 0; i < 7; ++i) {
    if (!slots[i].value) return std::nullopt;
  }
  const auto is_text = [](const Slot& s, std::string_view want) {
    return s.value->is_string() && s.value->string == want;
  };
  if (!is_text(slots[0], "direct.v1") || !is_text(slots[2], "got_photo")) return std::nullopt;
  auto account = account::read_handle(*slots[1].value);
  auto studios = read_ids(*slots[3].value);
  auto expiry = json::as_i64(*slots[6].value);
  if (!account || !studios || !expiry || !slots[4].value->is_string() || !slots[5].value->is_string()) {
    return std::nullopt;
  }
  std::optional<std::string> refresh;
  if (const json::Value* r = present(slots[7])) {
    if (!r->is_string()) return std::nullopt;
    refresh = r->string;
  }
  DirectSession session(std::move(account).value(), std::move(*studios), slots[4].value->string,
                        slots[5].value->string, *expiry, std::move(refresh));
  return session;
}

std::optional<DirectSession> session_from_grant(const AccountHandle& account, std::vector<std::int64_t> studios,
                                                const TokenReply& reply, std::int64_t now_ms) {
  if (studios.empty()) return std::nullopt;
  return DirectSession(account, std::move(studios), reply.access_token, reply.token_type,
                       expiry_after(now_ms, reply.expires_in), reply.refresh_token);
}

std::optional<DirectSession> with_fresh_studios(const DirectSession& session, std::vector<std::int64_t> studios) {
  if (studios.empty()) return std::nullopt;
  DirectSession copy = session;
  copy.studios = std::move(studios);
  return copy;
}

Digest token_digest(std::string_view refresh_token) {
  Digest d{};
  SHA256(reinterpret_cast<const unsigned char*>(refresh_token.data()), refresh_token.size(), d.data());
  return d;
}

RefreshClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::move(other.owner_)), account_(std::move(other.account_)) {}

RefreshClaims::Claim::~Claim() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  owner_->claimed_.erase(account_);
}

std::shared_ptr<RefreshClaims> RefreshClaims::make() { return std::shared_ptr<RefreshClaims>(new RefreshClaims()); }

std::optional<RefreshClaims::Claim> RefreshClaims::claim(const AccountHandle& account) {
  std::lock_guard lock(mutex_);
  if (!claimed_.insert(account).second) return std::nullopt;
  return Claim(shared_from_this(), account);
}

bool RefreshClaims::is_spent(const Digest& d) const {
  std::lock_guard lock(mutex_);
  return spent_.count(d) != 0;
}

void RefreshClaims::mark_spent(const Digest& d) {
  std::lock_guard lock(mutex_);
  spent_.insert(d);
}

void RefreshClaims::release(const Digest& d) {
  std::lock_guard lock(mutex_);
  spent_.erase(d);
}

pexa_core::Result<PreparedRefresh, RefreshRefusal> refresh_form(const DirectSession& session, const PlatformAuth& auth,
                                                                const ClientPair& pair,
                                                                const RefreshClaims::Claim& claim) {
  if (session.account != claim.account()) return err(RefreshRefusal::OtherAccount);
  if (!session.refresh_token) return err(RefreshRefusal::NoRefreshToken);
  const Digest digest = token_digest(*session.refresh_token);
  if (claim.claims().is_spent(digest)) return err(RefreshRefusal::AlreadySpent);
  ServiceRequest request = token_request(auth, form_encode({{"grant_type", "refresh_token"},
                                                            {"refresh_token", *session.refresh_token},
                                                            {"scope", auth.scope},
                                                            {"client_id", pair.client_id},
                                                            {"client_secret", pair.client_secret}}));
  return PreparedRefresh{std::move(request), session, session.without_refresh_token(), auth, digest, claim.shared_claims()};
}

pexa_core::Result<ServiceRequest, RefreshRefusal> spend_refresh(PreparedRefresh& prepared,
                                                                const DirectSession& stored_now) {
  if (!prepared.request) return err(RefreshRefusal::AlreadyTaken);
  if (!(stored_now == prepared.without_refresh)) return err(RefreshRefusal::SessionChanged);
  prepared.claims->mark_spent(prepared.digest);
  ServiceRequest out = std::move(*prepared.request);
  prepared.request.reset();
  return out;
}

RefreshOutcome apply_token_reply(PreparedRefresh prepared, const std::optional<FormOutcome>& outcome,
                                 std::int64_t now_ms) {
  auto finish = [&](RefreshOutcomeKind kind, DirectError error, const DirectSession& session) {
    return RefreshOutcome{kind, error, session};
  };
  if (!outcome || prepared.request) return finish(RefreshOutcomeKind::Unspent, {}, prepared.as_held);
  const auto read = read_token_outcome(prepared.auth, *outcome);
  if (read) {
    DirectSession renewed = prepared.without_refresh;
    renewed.access_token = read->access_token;
    renewed.token_type = read->token_type;
    renewed.refresh_token = read->refresh_token;
    renewed.access_expires_at_ms = expiry_after(now_ms, read->expires_in);
    if (read->refresh_token) prepared.claims->release(token_digest(*read->refresh_token));
    return finish(RefreshOutcomeKind::Renewed, {}, renewed);
  }
  const DirectError error = read.error();
  switch (error.kind) {
    case DirectErrorKind::NeverSent:
      prepared.claims->release(prepared.digest);
      return finish(RefreshOutcomeKind::Unspent, error, prepared.as_held);
    case DirectErrorKind::ClientRefused:
      prepared.claims->release(prepared.digest);
      return finish(RefreshOutcomeKind::RefusedKept, error, prepared.as_held);
    case DirectErrorKind::CredentialsRefused:
    case DirectErrorKind::GrantRefused:
    case DirectErrorKind::ProviderUntrusted:
    case DirectErrorKind::ProviderUnavailable:
    case DirectErrorKind::Unreadable:
    case DirectErrorKind::NoReply:
    case DirectErrorKind::Unrecognized:
      break;
  }
  return finish(RefreshOutcomeKind::RefusedDropped, error, prepared.without_refresh);
}

}  // namespace pexa_session::direct

#include "session/directory.hpp"

#include <limits>
#include <set>

#include "core/json.hpp"
#include "core/json_list.hpp"
#include "session/relay.hpp"

namespace pexa_session::directory {
namespace {

namespace json = pexa_core::json;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kValueCap = 65'536;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  if (d > kMax) return kMax;
  if (d < kMin) return kMin;
  return static_cast<std::int64_t>(d);
}

const json::ObjectRules kExact{true};

json::Read<Member> read_member(const json::Value& v) {
  Member m;
  if (auto e = json::read_fields(v, "a member",
                                 {json::req_string("person_id", m.person_id),
                                  json::req_string("display_name", m.display_name),
                                  json::null_or_i64("removed_at_ms", m.removed_at_ms)},
                                 kExact)) {
    return pexa_core::err(*e);
  }
  return m;
}

json::Read<Studio> read_studio(const json::Value& v) {
  Studio s;
  if (auto e = json::read_fields(v, "a studio",
                                 {json::req_u64("studio", s.studio), json::bind_list<Member>("members", s.members, read_member)},
                                 kExact)) {
    return pexa_core::err(*e);
  }
  return s;
}

json::Read<Provider> read_provider(const json::Value& v) {
  Provider p;
  if (auto e = json::read_fields(v, "a provider",
                                 {json::req_string("provider", p.provider),
                                  json::bind_list<Studio>("studios", p.studios, read_studio)},
                                 kExact)) {
    return pexa_core::err(*e);
  }
  return p;
}

bool valid_at(const MemberDirectory& d, std::int64_t now) {
  return now >= saturating_sub(d.issued_at_ms, 5'000) && now <= d.expires_at_ms;
}

std::optional<std::string> hex_decode(std::string_view h) {
  if (h.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

std::optional<json::Value> object_of(std::string_view body) {
  auto v = json::parse(body, kValueCap);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(v).value();
}

}  // namespace

DirectorySettings directory_settings_of(std::string_view pair_service) {
  return DirectorySettings{
      relay::service_base(pair_service),
      "pexa.directory.request.1",
      {{"pexa-2026-1", *hex_decode("040e27e2cda5d7c8ccfd211cd19629800a4e1d7b95d633729648c1741e8f55c10542335d96c9b4acff"
                                   "423f635a25dccc6e371fe125fe04c9a0dde1dff04abf8c8e")}}};
}

std::optional<MemberDirectory> check_document(std::string_view text, const DirectorySettings& settings,
                                              std::string_view own_key_text, std::int64_t now_ms) {
  if (text.size() > kDocumentLimit) return std::nullopt;
  const auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  if (text.substr(0, first) != "pexadir1") return std::nullopt;

  const auto payload = device::base64url_decode(text.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  auto value = object_of(*payload);
  if (!value) return std::nullopt;
  MemberDirectory d;
  if (json::read_fields(*value, "a directory",
                        {json::req_string("kid", d.kid), json::req_string("person_id", d.person_id),
                         json::req_string("device_public_key", d.device_public_key),
                         json::bind_list<Provider>("providers", d.providers, read_provider),
                         json::req_i64("issued_at_ms", d.issued_at_ms), json::req_i64("expires_at_ms", d.expires_at_ms)},
                        kExact)) {
    return std::nullopt;
  }

  const std::string* key = nullptr;
  for (const auto& [kid, point] : settings.keys) {
    if (kid == d.kid) key = &point;
  }
  const auto signature = device::base64url_decode(text.substr(second + 1));
  if (!key || !signature || signature->size() != 64 ||
      !device::verify_rs(*key, text.substr(0, second), *signature)) {
    return std::nullopt;
  }
  if (!device::parse_key_text(d.device_public_key) || d.device_public_key != own_key_text) return std::nullopt;
  if (!valid_at(d, now_ms)) {
    // A local clock up to five minutes behind the service's.
    const bool early = now_ms < saturating_sub(d.issued_at_ms, 5'000);
    if (!early || saturating_sub(d.issued_at_ms, now_ms) > 300'000 || !valid_at(d, d.issued_at_ms)) return std::nullopt;
  }
  d.text = std::string(text);
  return d;
}

bool directory_due(const std::optional<MemberDirectory>& held, std::int64_t now_ms) {
  return !held || saturating_sub(now_ms, held->issued_at_ms) >= kDueAfterMs;
}

DirectoryReading reading_of(const MemberDirectory& d) {
  std::set<std::string> people;
  std::set<std::string> live;
  for (const auto& p : d.providers) {
    for (const auto& s : p.studios) {
      for (const auto& m : s.members) {
        people.insert(m.person_id);
        if (!m.removed_at_ms) live.insert(m.person_id);
      }
    }
  }
  auto clamp = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); };
  return DirectoryReading{clamp(people.size()), clamp(people.size() - live.size()), d.issued_at_ms, d.expires_at_ms};
}

// ---- The requests ----

namespace {
transport::ServiceRequest post(std::string_view base, std::string_view path, std::string body, std::uint64_t cap) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  transport::ServiceRequest r(std::move(url), {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                              std::move(body), 0);
  r.reply_cap = cap;
  return r;
}
}  // namespace

transport::ServiceRequest challenge_request(std::string_view base) {
  return post(base, "/enroll/challenge", "{}", kChallengeReplyCap);
}

std::optional<std::string> read_challenge(std::uint16_t status, std::string_view body) {
  if (status != 200 || body.size() > kChallengeReplyCap) return std::nullopt;
  auto value = object_of(body);
  if (!value) return std::nullopt;
  std::string challenge;
  std::uint64_t expires_in = 0;
  if (json::read_fields(*value, "a challenge",
                        {json::req_string("challenge", challenge), json::req_u64("expires_in_ms", expires_in)})) {
    return std::nullopt;
  }
  return challenge;
}

std::string signed_text(std::string_view label, std::string_view challenge) {
  return std::string(label) + "|" + std::string(challenge);
}

transport::ServiceRequest directory_request(std::string_view base, std::string_view challenge,
                                            std::string_view der_signature) {
  json::Ordered body = json::Ordered::object();
  body["challenge"] = std::string(challenge);
  body["signature"] = device::base64url(der_signature);
  return post(base, "/license/directory", json::compact(body), kDirectoryReplyCap);
}

std::optional<std::string> read_directory_reply(std::uint16_t status, std::string_view body) {
  if (status != 200 || body.size() > kDirectoryReplyCap) return std::nullopt;
  auto value = object_of(body);
  if (!value) return std::nullopt;
  std::string directory;
  if (json::read_fields(*value, "a directory reply", {json::req_string("directory", directory)})) return std::nullopt;
  return directory;
}

// ---- The refresh ----

std::optional<MemberDirectory> held_directory(signin::SecretItems& items, const DirectorySettings& settings,
                                              std::string_view own_key_text, std::int64_t now_ms) {
  auto item = items.read(kDirectoryItem);
  if (!item || !item->has_value()) return std::nullopt;
  return check_document((*item)->bytes(), settings, own_key_text, now_ms);
}

std::optional<MemberDirectory> refresh(signin::SecretItems& kc, const DirectorySettings& settings,
                                       const RefreshIo& io) {
  const std::int64_t now = io.now_ms();
  auto key = device::device_identity(kc);
  if (!key || !key->has_value()) return std::nullopt;
  const std::string own = device::key_text(**key);
  std::optional<MemberDirectory> held = held_directory(kc, settings, own, now);
  if (!directory_due(held, now)) return held;

  const auto challenge_reply = io.send(challenge_request(settings.base));
  if (!challenge_reply) return held;
  const auto challenge = read_challenge(challenge_reply->status, challenge_reply->body);
  if (!challenge) return held;
  auto signer = device::device_signer(kc);
  if (!signer) return held;
  const auto signature = signer->sign(signed_text(settings.label, *challenge));
  if (!signature) return held;
  const auto reply = io.send(directory_request(settings.base, *challenge, *signature));
  if (!reply) return held;
  const auto text = read_directory_reply(reply->status, reply->body);
  if (!text) return held;
  auto fresh = check_document(*text, settings, own, io.now_ms());
  if (!fresh) return held;
  if (held && fresh->issued_at_ms < held->issued_at_ms) return held;
  if (!kc.store(kDirectoryItem, pexa_core::crypto::SecretBytes(fresh->text))) return held;
  return fresh;
}

}  // namespace pexa_session::directory

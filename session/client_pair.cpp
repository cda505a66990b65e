#include "session/client_pair.hpp"

#include <algorithm>

#include "core/crypto.hpp"
#include "core/json.hpp"

namespace pexa_session::signin {
namespace {

namespace json = pexa_core::json;

bool is_version(std::string_view v) {
  return !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
         });
}

bool is_printable(std::string_view v) {
  return !v.empty() && v.size() <= 512 && std::all_of(v.begin(), v.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::string> error_code(std::string_view body) {
  auto v = json::parse(body, transport::kSignInValueCap);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value* code = nullptr;
  for (const auto& [name, value] : v->members) {
    if (name != "error") continue;
    if (code) return std::nullopt;
    code = &value;
  }
  if (!code || !code->is_string()) return std::nullopt;
  return code->string;
}

}  // namespace

ClientPair::~ClientPair() { pexa_core::crypto::wipe(client_secret); }

pexa_core::Result<ClientPair, PairRefusal> parse_client_pair(std::uint16_t status, std::string_view body) {
  if (status != 200) return pexa_core::err(PairRefusal{status, error_code(body)});
  const PairRefusal unreadable{status, std::nullopt};
  auto v = json::parse(body, transport::kSignInValueCap);
  if (!v || !v->is_object()) return pexa_core::err(unreadable);
  const json::Value* fields[3] = {nullptr, nullptr, nullptr};
  static constexpr std::string_view kNames[3] = {"version", "client_id", "client_secret"};
  for (const auto& [name, value] : v->members) {
    for (int i = 0; i < 3; ++i) {
      if (name != kNames[i]) continue;
      if (fields[i] || !value.is_string()) return pexa_core::err(unreadable);
      fields[i] = &value;
    }
  }
  if (!fields[0] || !fields[1] || !fields[2]) return pexa_core::err(unreadable);
  if (!is_version(fields[0]->string) || !is_printable(fields[1]->string) || !is_printable(fields[2]->string)) {
    return pexa_core::err(unreadable);
  }
  return ClientPair(fields[1]->string, fields[2]->string, fields[0]->string, std::string(body));
}

std::string_view pair_fault_tag(PairFault f) {
  switch (f) {
    case PairFault::CouldNotReach: return "could-not-reach";
    case PairFault::TryLater: return "try-later";
    case PairFault::Misconfigured: return "misconfigured";
    case PairFault::Unrecognized: return "unrecognized";
    case PairFault::NothingHereMendsIt: return "nothing-here-mends-it";
  }
  return "unrecognized";
}

PairFault pair_fault_of(const PairRefusal& refusal) {
  const std::string code = refusal.code.value_or("");
  if (code == "try_later" || code == "stale_request" || refusal.status == 429 || refusal.status == 502 ||
      refusal.status == 503 || refusal.status == 504) {
    return PairFault::TryLater;
  }
  if (code == "misconfigured") return PairFault::Misconfigured;
  if (code == "bad_request" || code == "unknown_provider" || code == "device_refused" || code == "bad_signature" ||
      code == "wrong_flow") {
    return PairFault::NothingHereMendsIt;
  }
  return PairFault::Unrecognized;
}

json::Ordered client_pair_fields(const std::optional<std::string>& held_version) {
  json::Ordered body = json::Ordered::object();
  body["provider"] = "gotphoto";
  if (held_version) body["held_version"] = *held_version;
  return body;
}

}  // namespace pexa_session::signin

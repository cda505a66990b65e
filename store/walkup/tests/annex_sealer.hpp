#pragma once
// Test-only: seals walk-up annexes as a handset would, so that the reader can be tried on every
// shape. The application never writes an annex; this header lives in the test tree only.
#include <cstdint>
#include <optional>
#include <string>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "store/caches/base64.hpp"
#include "store/caches/sealed.hpp"

namespace pexa_store::annex_testing {

using Ordered = pexa_core::json::Ordered;

inline RosterKey filled_key(std::uint8_t b) {
  RosterKey k;
  k.fill(b);
  return k;
}
inline Nonce filled_nonce(std::uint8_t b) {
  Nonce n;
  n.fill(b);
  return n;
}

inline const RosterKey kAnnexKey = filled_key(0x5a);
inline const Nonce kAnnexNonce = filled_nonce(0x3c);

inline std::string nonce_text(const Nonce& n) {
  return base64::encode(std::string_view(reinterpret_cast<const char*>(n.data()), n.size()));
}

// Seals any body text under any preamble text (given without its line feed).
inline std::string seal_text(const std::string& preamble, const std::string& body, const RosterKey& key = kAnnexKey,
                             const Nonce& nonce = kAnnexNonce) {
  const std::string line = preamble + "\n";
  return line + base64::encode(*pexa_core::crypto::aead_seal(key, nonce, line, body)) + "\n";
}

// ---- Records as a handset writes them ----

inline Ordered provisional(const std::string& device, std::uint64_t seq) {
  return Ordered{{"device", device}, {"seq", seq}};
}
inline Ordered unsent() { return Ordered{{"state", "unsent"}}; }
inline Ordered sent(std::int64_t at_ms) { return Ordered{{"state", "sent"}, {"at_ms", at_ms}, {"refused", nullptr}}; }
inline Ordered awaiting(std::int64_t subject_id) {
  return Ordered{{"state", "awaiting_credential"}, {"subject_id", subject_id}, {"at_ms", 1}, {"refused", nullptr}};
}
inline Ordered created(std::int64_t subject_id) { return Ordered{{"state", "created"}, {"subject_id", subject_id}}; }
inline Ordered refused() { return Ordered{{"state", "refused"}}; }

inline Ordered row(const std::string& key, Ordered provider, Ordered prov = nullptr) {
  return Ordered{{"key", key},
                 {"given_name", "Ada"},
                 {"family_name", "Lovelace"},
                 {"groups", Ordered::array({Ordered{{"field", "Class"}, {"value", "4B"}}})},
                 {"created_at_ms", 1700000000000},
                 {"provisional", std::move(prov)},
                 {"provider", std::move(provider)}};
}

inline Ordered amendment(Ordered given, Ordered family = nullptr, Ordered groups = Ordered::array()) {
  return Ordered{{"given_name", std::move(given)}, {"family_name", std::move(family)}, {"groups", std::move(groups)}};
}
inline Ordered answered(Ordered amend, std::uint64_t saved, std::int64_t at_ms = 5) {
  return Ordered{{"amendment", std::move(amend)}, {"saved", saved}, {"at_ms", at_ms}};
}
inline Ordered waiting(Ordered amend, std::uint64_t saved) {
  return Ordered{{"amendment", std::move(amend)},
                 {"saved", saved},
                 {"made_at_ms", 9},
                 {"state", Ordered{{"state", "pending"},
                                   {"attempted_at_ms", nullptr},
                                   {"refused", nullptr},
                                   {"refused_token_expires_at_ms", nullptr}}}};
}
inline Ordered subject_target(std::int64_t id) { return Ordered{{"kind", "subject"}, {"subject_id", id}}; }
inline Ordered walk_up_target(const std::string& key) { return Ordered{{"kind", "walk_up"}, {"key", key}}; }
inline Ordered edit(Ordered target, Ordered answered_list, Ordered pending = nullptr) {
  return Ordered{{"target", std::move(target)}, {"answered", std::move(answered_list)}, {"pending", std::move(pending)}};
}

// ---- Whole documents ----

struct Annex {
  std::uint32_t version = 4;
  std::string account = "studio";
  std::int64_t job = 12;
  Ordered rows = Ordered::array();
  Ordered edits = Ordered::array();
  std::uint64_t saves = 1;
  // The preamble's counts; left out, they are taken from the body.
  std::optional<std::uint32_t> claimed_rows;
  std::optional<std::uint32_t> claimed_unanswered;
  std::optional<std::uint32_t> claimed_edits;
  std::uint32_t refused = 0;

  Ordered preamble(const Nonce& nonce = kAnnexNonce) const {
    std::uint32_t unanswered = 0;
    for (const auto& r : rows) {
      std::string state;
      if (r.is_object() && r.contains("provider") && r["provider"].is_object() && r["provider"].contains("state")) {
        state = r["provider"]["state"].get<std::string>();
      }
      unanswered += (state == "unsent" || state == "sent" || state == "awaiting_credential") ? 1 : 0;
    }
    Ordered p;
    p["format"] = "pexa.walk-up-annex";
    p["version"] = version;
    p["account"] = account;
    p["job"] = job;
    p["rows"] = claimed_rows.value_or(static_cast<std::uint32_t>(rows.size()));
    p["unanswered"] = claimed_unanswered.value_or(unanswered);
    p["refused"] = refused;
    if (version != 3) p["edits"] = claimed_edits.value_or(static_cast<std::uint32_t>(edits.size()));
    p["nonce"] = nonce_text(nonce);
    return p;
  }

  Ordered body() const {
    if (version == 3) return Ordered{{"rows", rows}};
    return Ordered{{"rows", rows}, {"edits", edits}, {"saves", saves}};
  }

  std::string sealed(const RosterKey& key = kAnnexKey, const Nonce& nonce = kAnnexNonce) const {
    return seal_text(pexa_core::json::compact(preamble(nonce)), pexa_core::json::compact(body()), key, nonce);
  }
};

}  // namespace pexa_store::annex_testing

#pragma once
// The sealed document shared by a job's roster cache, codes cache and walk-up annex: one compact
// JSON preamble line, then the base64 of an XChaCha20-Poly1305 ciphertext of the body JSON whose
// associated data is that preamble line, then a line feed. The preamble can be read without the
// key, yet every byte of it is bound to the body.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pexa_store {

using RosterKey = pexa_core::crypto::AeadKey;
using Nonce = pexa_core::crypto::AeadNonce;

// Why a document could not be sealed. Only the roster cache shows these texts.
struct SealFault {
  struct ZeroKey { friend bool operator==(const ZeroKey&, const ZeroKey&) = default; };
  struct ZeroNonce { friend bool operator==(const ZeroNonce&, const ZeroNonce&) = default; };
  struct Serialize {
    std::string message;
    friend bool operator==(const Serialize&, const Serialize&) = default;
  };
  struct PreambleLineBreak { friend bool operator==(const PreambleLineBreak&, const PreambleLineBreak&) = default; };
  struct WouldNotSeal { friend bool operator==(const WouldNotSeal&, const WouldNotSeal&) = default; };
  std::variant<ZeroKey, ZeroNonce, Serialize, PreambleLineBreak, WouldNotSeal> arm;

  std::string sentence() const;
  friend bool operator==(const SealFault&, const SealFault&) = default;
};

// The first eleven open faults, shared by every sealed kind, in the order of the open's checks
// that raise them (see open_envelope).
namespace envelope {
struct ZeroKey { friend bool operator==(const ZeroKey&, const ZeroKey&) = default; };
struct ZeroNonce { friend bool operator==(const ZeroNonce&, const ZeroNonce&) = default; };
struct NoPreamble { friend bool operator==(const NoPreamble&, const NoPreamble&) = default; };
struct PreambleUnreadable {
  std::string message;
  friend bool operator==(const PreambleUnreadable&, const PreambleUnreadable&) = default;
};
struct WrongFormat {
  std::string found;
  friend bool operator==(const WrongFormat&, const WrongFormat&) = default;
};
struct WrongVersion {
  std::uint32_t found = 0;
  friend bool operator==(const WrongVersion&, const WrongVersion&) = default;
};
struct NonceUnusable {
  std::string message;
  friend bool operator==(const NonceUnusable&, const NonceUnusable&) = default;
};
struct NotAskedFor {
  std::string account;
  std::int64_t job = 0;
  friend bool operator==(const NotAskedFor&, const NotAskedFor&) = default;
};
struct NotBase64 {
  std::string message;
  friend bool operator==(const NotBase64&, const NotBase64&) = default;
};
struct NotSealed { friend bool operator==(const NotSealed&, const NotSealed&) = default; };
struct BodyUnreadable {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const BodyUnreadable&, const BodyUnreadable&) = default;
};

using Fault = std::variant<ZeroKey, ZeroNonce, NoPreamble, PreambleUnreadable, WrongFormat, WrongVersion,
                           NonceUnusable, NotAskedFor, NotBase64, NotSealed, BodyUnreadable>;

// How a kind words the shared faults: "the {noun} key is all zero", ...,
// "the {noun} is version {}; this build reads {versions}",
// "the sealed {body_noun} would not parse at line {} column {}".
struct Words {
  std::string_view noun;       // "roster cache"
  std::string_view format;     // "pexa.roster-cache"
  std::string_view versions;   // "3", "1 and 2"
  std::string_view body_noun;  // "roster"
};
std::string sentence(const Fault& fault, const Words& words);

// What a kind's preamble reader gives back besides its own members.
struct PreambleIds {
  std::string account;
  std::int64_t job = 0;
  std::string nonce;
};

// The first look at a preamble line: "format" (string) and "version" (unsigned 32-bit) only,
// other members skipped, a member given twice refused, nothing but white space after the object.
struct Probe {
  std::string format;
  std::uint32_t version = 0;
};
pexa_core::json::Read<Probe> probe(std::string_view preamble);

// What one sealed kind fixes for opening.
struct Kind {
  std::string_view format;
  std::function<bool(std::uint32_t)> reads_version;
  // An empty body text is NoPreamble (codes cache, annex) rather than a failed decryption.
  bool empty_body_is_no_preamble = false;
  // Reads the whole preamble of the version found (the kind's own members land in the kind's
  // record) and gives back the account, job and nonce text.
  std::function<pexa_core::json::Read<PreambleIds>(const pexa_core::json::Value&, std::uint32_t version)> preamble;
  // Reads the body JSON into the kind's record.
  std::function<std::optional<pexa_core::json::Error>(const pexa_core::json::Value&)> body;
};

// Runs the shared open steps, in order: all-zero key; first line feed; the format/version probe;
// format; version; the full preamble; account and job (before any decryption); nonce; all-zero
// nonce; body text (trailing ASCII white space removed); base64; tag; body JSON. Answers the
// version found. The decrypted plaintext is wiped before this returns.
pexa_core::Result<std::uint32_t, Fault> open(const RosterKey& key, std::string_view account, std::int64_t job,
                                            std::string_view document, const Kind& kind);

// Seals: refuses an all-zero key, then an all-zero nonce; writes the preamble (the "nonce" member
// is appended last, in base64) and the body compactly; refuses invalid UTF-8 (Serialize) and a
// preamble holding a line break; encrypts the body under the preamble line.
pexa_core::Result<std::string, SealFault> seal(const RosterKey& key, const Nonce& nonce,
                                              pexa_core::json::Ordered preamble, const pexa_core::json::Ordered& body);

}  // namespace envelope

// The nonce text of a preamble: strict base64 of exactly 24 bytes. A decoding failure gives the
// decoder's message; another length gives "{n} bytes, not 24". The all-zero test is the caller's.
pexa_core::Result<Nonce, std::string> decode_nonce(std::string_view text);

}  // namespace pexa_store

#pragma once
// The platform client pair: the OAuth client id and secret this application signs in with, which
// the maker's service hands out. The reply's text is kept, unchanged, with every stored session.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "session/transport.hpp"

namespace pexa_session::signin {

struct ClientPair {
  std::string client_id;
  std::string client_secret;
  // The label under which the maker's service knows this pair (always present in a pair read
  // from a reply).
  std::optional<std::string> version;
  // The 200 reply's body exactly as it arrived.
  std::string text;

  ClientPair() = default;
  ClientPair(std::string id, std::string secret, std::optional<std::string> v, std::string t)
      : client_id(std::move(id)), client_secret(std::move(secret)), version(std::move(v)), text(std::move(t)) {}
  ClientPair(const ClientPair&) = default;
  ClientPair(ClientPair&&) = default;
  ClientPair& operator=(const ClientPair&) = default;
  ClientPair& operator=(ClientPair&&) = default;
  // The secret is overwritten before it is released.
  ~ClientPair();
  friend bool operator==(const ClientPair&, const ClientPair&) = default;
};

// Why the maker's service gave no pair: its status and the "error" code of its error body, or no
// code (a body that does not read, or a 200 whose pair does not read).
struct PairRefusal {
  std::uint16_t status = 0;
  std::optional<std::string> code;
  friend bool operator==(const PairRefusal&, const PairRefusal&) = default;
};

// Reads a client-pair reply. With status 200 the body must be one JSON object (white space around
// it only) with "version" (1 to 64 of A-Z a-z 0-9 . _ -), "client_id" and "client_secret" (1 to
// 512 printable ASCII characters each), each present once; other members are ignored.
pexa_core::Result<ClientPair, PairRefusal> parse_client_pair(std::uint16_t status, std::string_view body);

// Why this machine could not get the pair, as the page is told.
enum class PairFault : std::uint8_t {
  CouldNotReach,
  TryLater,
  Misconfigured,
  Unrecognized,
  NothingHereMendsIt,
};

std::string_view pair_fault_tag(PairFault f);

// What a refusal of the maker's service comes to: busy or stale exchanges can be tried again; a
// service without a pair to give is misconfigured; a request this build should not have made (or
// one refused as belonging to another flow) is mended by nothing here; anything else, an
// unreadable reply included, asks for a newer application.
PairFault pair_fault_of(const PairRefusal& refusal);

// The members of a request for a pair that name what is asked for: the provider ("gotphoto"), and
// the version of a refused pair to replace ("held_version", left out otherwise).
pexa_core::json::Ordered client_pair_fields(const std::optional<std::string>& held_version);

}  // namespace pexa_session::signin

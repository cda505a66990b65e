#pragma once
// The studio's member directory: a document the maker's service signs ("pexadir1", a base64url
// JSON payload, a 64-byte r‖s signature), naming each studio's people per photo platform. This
// machine keeps the newest one it was given as the secret item "license.directory" and asks for a
// fresher one when one is owed; a document that fails its check is treated as none held.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/device.hpp"
#include "session/transport.hpp"

namespace pexa_session::directory {

struct Member {
  std::string person_id;
  std::string display_name;
  std::optional<std::int64_t> removed_at_ms;
  friend bool operator==(const Member&, const Member&) = default;
};

struct Studio {
  std::uint64_t studio = 0;
  std::vector<Member> members;
  friend bool operator==(const Studio&, const Studio&) = default;
};

struct Provider {
  std::string provider;
  std::vector<Studio> studios;
  friend bool operator==(const Provider&, const Provider&) = default;
};

// A checked document and its text as the service sent it.
struct MemberDirectory {
  std::string text;
  std::string kid;
  std::string person_id;
  std::string device_public_key;
  std::vector<Provider> providers;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  friend bool operator==(const MemberDirectory&, const MemberDirectory&) = default;
};

// What the directory requests need: the service's base address, the 24-character label that opens
// every signed challenge, and the service's signing keys by kid (65-byte uncompressed points).
struct DirectorySettings {
  std::string base;
  std::string label;
  std::vector<std::pair<std::string, std::string>> keys;
};

// The built-in label and signing keys, under the maker's service that hands out the client pair.
DirectorySettings directory_settings_of(std::string_view pair_service);

inline constexpr std::string_view kDirectoryItem = "license.directory";
inline constexpr std::size_t kDocumentLimit = 131'072;
inline constexpr std::uint64_t kChallengeReplyCap = 16 * 1024;
inline constexpr std::uint64_t kDirectoryReplyCap = 256 * 1024;
inline constexpr std::int64_t kDueAfterMs = 604'800'000;

// The document, when it passes every step of its check against this machine's key text and now.
std::optional<MemberDirectory> check_document(std::string_view text, const DirectorySettings& settings,
                                              std::string_view own_key_text, std::int64_t now_ms);

// Whether a fresher directory is owed: none held, or issued seven days or more before now.
bool directory_due(const std::optional<MemberDirectory>& held, std::int64_t now_ms);

struct DirectoryReading {
  std::uint32_t people = 0;
  std::uint32_t former = 0;
  std::int64_t issued_at_ms = 0;
  std::int64_t expires_at_ms = 0;
  friend bool operator==(const DirectoryReading&, const DirectoryReading&) = default;
};
DirectoryReading reading_of(const MemberDirectory& d);

// ---- The requests ----

transport::ServiceRequest challenge_request(std::string_view base);
// The challenge of a 200 reply {"challenge": text, "expires_in_ms": unsigned}.
std::optional<std::string> read_challenge(std::uint16_t status, std::string_view body);
// The label, "|", then the challenge.
std::string signed_text(std::string_view label, std::string_view challenge);
transport::ServiceRequest directory_request(std::string_view base, std::string_view challenge,
                                            std::string_view der_signature);
// The "directory" member of a 200 reply, present once; other members skipped.
std::optional<std::string> read_directory_reply(std::uint16_t status, std::string_view body);

// ---- The refresh ----

struct RefreshIo {
  std::function<std::int64_t()> now_ms;
  std::function<std::optional<transport::ServiceReply>(const transport::ServiceRequest&)> send;
};

// The whole refresh: the held directory's reading, or a fresh one's once filed; none when this
// machine has no device key or holds nothing usable. Blocking; never fails.
std::optional<MemberDirectory> refresh(signin::SecretItems& items, const DirectorySettings& settings,
                                       const RefreshIo& io);

// The held directory, checked; none when absent or failing its check. Blocking.
std::optional<MemberDirectory> held_directory(signin::SecretItems& items, const DirectorySettings& settings,
                                              std::string_view own_key_text, std::int64_t now_ms);

}  // namespace pexa_session::directory

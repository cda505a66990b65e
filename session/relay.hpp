#pragma once
// The maker's relay mailbox: the request that reads one page of a job's mailbox (its URL, its
// headers in their fixed order, and the string the device signs), and the strict reading of the
// relay's reply into a checked page or a closed `RelayError`. Nothing here does input or output.
//
// A page is all or nothing: every batch is decoded and its digest checked before the page is
// handed on, and the first row that fails turns the whole reply into an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/device.hpp"
#include "session/transport.hpp"

namespace pexa_session::relay {

inline constexpr std::string_view kProviderTag = "gotphoto";

// What the mailbox read needs of the maker's service.
struct RelaySettings {
  // The relay's base address; trailing "/" are dropped when the URL is built.
  std::string base;
  // The 14-byte label that opens every mailbox signing string.
  std::string mailbox_label;
};

// The maker's service base: the client-pair address less its last path segment.
std::string service_base(std::string_view pair_service);
// The relay under the maker's service that hands out the client pair, with the built-in label.
RelaySettings relay_settings_of(std::string_view pair_service);

// ---- The request ----

// The label, "|", then one netstring ("{length}:{bytes},") per field: the method, the mailbox path,
// the provider tag, the studio and job ids, the device id, three optional numbers and one
// optional byte string (an empty netstring each when absent), the sent-at instant, and a twelfth
// field only when `last` is given.
std::string signing_string(std::string_view label, std::string_view method, std::string_view tag, std::int64_t studio,
                           std::int64_t job, std::string_view device_id, std::optional<std::uint64_t> first,
                           std::optional<std::uint64_t> second, std::optional<std::uint64_t> third,
                           std::optional<std::string_view> bytes, std::int64_t sent_at_ms,
                           std::optional<std::uint64_t> last = std::nullopt);

// "/mailbox/{tag}/{studio}/{job}".
std::string mailbox_path(std::int64_t studio, std::int64_t job);

// The mailbox read's string: a GET, the cursor in the second number slot.
std::string mailbox_signing_string(std::string_view label, std::int64_t studio, std::int64_t job,
                                   std::string_view device_id, std::uint64_t cursor, std::int64_t sent_at_ms);

transport::Header header(std::string name, std::string value);

// The most a page reply may hold: 24 MiB of body and 65,536 JSON values.
inline constexpr std::uint64_t kPageBodyCap = 24ull * 1024 * 1024;
inline constexpr std::uint64_t kPageValueCap = 65'536;

// GET {base}/mailbox/{tag}/{studio}/{job}?after={cursor} with "Accept", "Pexa-Device-Key",
// "Pexa-Device-Id", "Pexa-Sent-At-Ms" and "Pexa-Signature" (base64url of the DER signature), in
// that order; the reply is read up to the page cap.
transport::ServiceRequest mailbox_request(std::string_view base, std::int64_t studio, std::int64_t job,
                                          std::string_view device_id, const device::DeviceKeyBytes& key,
                                          std::uint64_t cursor, std::int64_t sent_at_ms, std::string_view signature);

// ---- The reply ----

// One checked row of a page.
struct RelayedBatch {
  std::uint64_t relay_seq = 0;
  std::string device_id;
  std::string device_key;
  std::uint64_t batch_index = 0;
  std::int64_t received_at_ms = 0;
  // The decoded batch, at most 65,536 bytes.
  std::string bytes;
  // As received: the batch's SHA-256 in base64url without padding.
  std::string batch_sha256;
  std::optional<std::uint64_t> first_record;
  friend bool operator==(const RelayedBatch&, const RelayedBatch&) = default;
};

struct RelayPage {
  std::vector<RelayedBatch> batches;
  std::uint64_t next_after = 0;
  std::string mailbox_epoch;
  friend bool operator==(const RelayPage&, const RelayPage&) = default;
};

inline constexpr std::size_t kMaxBatchBytes = 65'536;

// Why a mailbox request produced no page.
struct RelayError {
  enum class Kind : std::uint8_t {
    MalformedRequest,
    ClockSkew,
    DigestMismatch,
    BatchDigestMismatch,
    DeviceRemoved,
    UpdateRequired,
    DuplicateBatchIndex,
    BatchTooLarge,
    RateLimited,
    ServiceUnavailable,
    NoReply,
    Unreadable,
    Unrecognized,
  };
  Kind kind = Kind::Unrecognized;
  // The reply's status, for an error reply (any status but 200).
  std::optional<std::uint16_t> status;
  // ClockSkew: the relay's clock.
  std::int64_t now_ms = 0;
  // Unreadable: why (for diagnostics only).
  std::string reason;

  // Whether the same request may be sent again.
  bool worth_sending_again() const;
  bool update_required() const { return kind == Kind::UpdateRequired; }
  friend bool operator==(const RelayError&, const RelayError&) = default;
};

inline constexpr std::string_view kBadEpoch = "a mailbox epoch is not shaped like one this relay mints";

// The reply as a checked page, or why not. Pure.
pexa_core::Result<RelayPage, RelayError> parse_page_reply(std::uint16_t status, std::string_view body);

// 8 to 64 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_mailbox_epoch(std::string_view text);

}  // namespace pexa_session::relay

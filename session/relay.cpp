#include "session/relay.hpp"

#include <algorithm>

#include "core/json.hpp"

namespace pexa_session::relay {
namespace {

namespace json = pexa_core::json;
using pexa_core::err;
using Kind = RelayError::Kind;

void netstring(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
  out += ',';
}

void optional_number(std::string& out, std::optional<std::uint64_t> v) {
  netstring(out, v ? std::to_string(*v) : std::string());
}

RelayError unreadable(std::string reason) { return RelayError{Kind::Unreadable, std::nullopt, 0, std::move(reason)}; }

// The arm an error reply's code names, if any.
std::optional<Kind> kind_of_code(std::string_view code) {
  static constexpr std::pair<std::string_view, Kind> kCodes[] = {
      {"malformed_request", Kind::MalformedRequest},
      {"clock_skew", Kind::ClockSkew},
      {"digest_mismatch", Kind::DigestMismatch},
      {"device_removed", Kind::DeviceRemoved},
      {"update_required", Kind::UpdateRequired},
      {"duplicate_batch_index", Kind::DuplicateBatchIndex},
      {"batch_too_large", Kind::BatchTooLarge},
      {"rate_limited", Kind::RateLimited},
      {"service_unavailable", Kind::ServiceUnavailable},
  };
  for (const auto& [name, kind] : kCodes) {
    if (name == code) return kind;
  }
  return std::nullopt;
}

RelayError error_reply(std::uint16_t status, std::string_view body) {
  Kind fallback = Kind::Unrecognized;
  if (status == 500 || status == 502 || status == 503 || status == 504) fallback = Kind::ServiceUnavailable;
  if (status == 429) fallback = Kind::RateLimited;
  RelayError out{fallback, status, 0, {}};

  auto value = json::parse(body, kPageValueCap);
  if (!value || !value->is_object()) return out;
  std::string code;
  std::optional<std::int64_t> now_ms;
  if (json::read_fields(*value, "an error body", {json::req_string("error", code), json::opt_i64("now_ms", now_ms)})) {
    return out;
  }
  const auto kind = kind_of_code(code);
  if (!kind) {
    out.kind = Kind::Unrecognized;
    return out;
  }
  if (*kind == Kind::ClockSkew) {
    if (!now_ms) return out;
    out.now_ms = *now_ms;
  }
  out.kind = *kind;
  return out;
}

pexa_core::Result<RelayedBatch, RelayError> read_wire_batch(const json::Value& v) {
  RelayedBatch row;
  const json::Value* batch = nullptr;
  const auto failed = json::read_fields(
      v, "a mailbox row",
      {json::req_u64("relay_seq", row.relay_seq), json::req_string("device_id", row.device_id),
       json::req_string("device_key", row.device_key), json::req_u64("batch_index", row.batch_index),
       json::req_i64("received_at_ms", row.received_at_ms),
       json::Field{"batch",
                   [&batch](const json::Value& b) -> std::optional<json::Error> {
                     if (!b.is_string()) return json::invalid_type(b, "a string");
                     batch = &b;
                     return std::nullopt;
                   }},
       json::req_string("batch_sha256", row.batch_sha256), json::opt_u64("first_record", row.first_record)});
  if (failed) return err(unreadable(failed->text()));
  auto decoded = device::base64url_decode(batch->string);
  if (!decoded) return err(unreadable("a batch is not base64url without padding"));
  if (decoded->size() > kMaxBatchBytes) return err(unreadable("a batch is larger than 65536 bytes"));
  const auto digest = pexa_core::crypto::sha256(*decoded);
  if (device::base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) !=
      row.batch_sha256) {
    return err(RelayError{Kind::BatchDigestMismatch, std::nullopt, 0, {}});
  }
  row.bytes = std::move(*decoded);
  return row;
}

}  // namespace

std::string service_base(std::string_view pair_service) {
  std::string base(pair_service);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const auto slash = base.rfind('/');
  const auto scheme = base.find("://");
  if (slash != std::string::npos && (scheme == std::string::npos || slash > scheme + 2)) base.erase(slash);
  return base;
}

RelaySettings relay_settings_of(std::string_view pair_service) {
  return RelaySettings{service_base(pair_service), "pexa.mailbox.1"};
}

std::string signing_string(std::string_view label, std::string_view method, std::string_view tag, std::int64_t studio,
                           std::int64_t job, std::string_view device_id, std::optional<std::uint64_t> first,
                           std::optional<std::uint64_t> second, std::optional<std::uint64_t> third,
                           std::optional<std::string_view> bytes, std::int64_t sent_at_ms,
                           std::optional<std::uint64_t> last) {
  std::string out(label);
  out += '|';
  netstring(out, method);
  netstring(out, "/mailbox/" + std::string(tag) + "/" + std::to_string(studio) + "/" + std::to_string(job));
  netstring(out, tag);
  netstring(out, std::to_string(studio));
  netstring(out, std::to_string(job));
  netstring(out, device_id);
  optional_number(out, first);
  optional_number(out, second);
  optional_number(out, third);
  netstring(out, bytes.value_or(std::string_view()));
  netstring(out, std::to_string(sent_at_ms));
  if (last) netstring(out, std::to_string(*last));
  return out;
}

std::string mailbox_path(std::int64_t studio, std::int64_t job) {
  return "/mailbox/" + std::string(kProviderTag) + "/" + std::to_string(studio) + "/" + std::to_string(job);
}

std::string mailbox_signing_string(std::string_view label, std::int64_t studio, std::int64_t job,
                                   std::string_view device_id, std::uint64_t cursor, std::int64_t sent_at_ms) {
  return signing_string(label, "GET", kProviderTag, studio, job, device_id, std::nullopt, cursor, std::nullopt,
                        std::nullopt, sent_at_ms);
}

transport::Header header(std::string name, std::string value) { return {std::move(name), std::move(value)}; }

transport::ServiceRequest mailbox_request(std::string_view base, std::int64_t studio, std::int64_t job,
                                          std::string_view device_id, const device::DeviceKeyBytes& key,
                                          std::uint64_t cursor, std::int64_t sent_at_ms, std::string_view signature) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += mailbox_path(studio, job);
  url += "?after=" + std::to_string(cursor);
  transport::ServiceRequest request(std::move(url),
                                    {header("Accept", "application/json"),
                                     header("Pexa-Device-Key", device::key_text(key)),
                                     header("Pexa-Device-Id", std::string(device_id)),
                                     header("Pexa-Sent-At-Ms", std::to_string(sent_at_ms)),
                                     header("Pexa-Signature", device::base64url(signature))},
                                    std::string(), 1);
  request.reply_cap = kPageBodyCap;
  return request;
}

bool RelayError::worth_sending_again() const {
  switch (kind) {
    case Kind::ClockSkew:
    case Kind::BatchDigestMismatch:
    case Kind::RateLimited:
    case Kind::ServiceUnavailable:
    case Kind::NoReply:
    case Kind::Unreadable:
    case Kind::Unrecognized:
      return true;
    case Kind::MalformedRequest:
    case Kind::DigestMismatch:
    case Kind::DeviceRemoved:
    case Kind::UpdateRequired:
    case Kind::DuplicateBatchIndex:
    case Kind::BatchTooLarge:
      return false;
  }
  return true;
}

bool is_mailbox_epoch(std::string_view text) {
  if (text.size() < 8 || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

pexa_core::Result<RelayPage, RelayError> parse_page_reply(std::uint16_t status, std::string_view body) {
  if (status != 200) return err(error_reply(status, body));
  if (body.size() > kPageBodyCap) return err(unreadable("the page is larger than its cap"));
  auto value = json::parse(body, kPageValueCap);
  if (!value) return err(unreadable(value.error().text()));
  if (!value->is_object()) return err(unreadable("a page is not an object"));

  RelayPage page;
  const json::Value* batches = nullptr;
  bool epoch_shaped = true;
  const auto failed = json::read_fields(
      *value, "a mailbox page",
      {json::Field{"batches",
                   [&batches](const json::Value& b) -> std::optional<json::Error> {
                     if (!b.is_array()) return json::invalid_type(b, "a sequence");
                     batches = &b;
                     return std::nullopt;
                   }},
       json::req_u64("next_after", page.next_after),
       json::Field{"mailbox_epoch", [&](const json::Value& e) -> std::optional<json::Error> {
                     if (!e.is_string()) return json::invalid_type(e, "a string");
                     epoch_shaped = is_mailbox_epoch(e.string);
                     page.mailbox_epoch = e.string;
                     return std::nullopt;
                   }}});
  if (failed) return err(unreadable(failed->text()));
  if (!epoch_shaped) return err(unreadable(std::string(kBadEpoch)));
  page.batches.reserve(batches->items.size());
  for (const json::Value& item : batches->items) {
    auto row = read_wire_batch(item);
    if (!row) return err(std::move(row).error());
    page.batches.push_back(std::move(row).value());
  }
  return page;
}

}  // namespace pexa_session::relay

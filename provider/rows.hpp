#pragma once
// How every reader reads a platform reply: the status first, then one JSON value surrounded only
// by white space; rows as objects (or as arrays of their values in declaration order) with repeated
// members refused, ids as integers or digit strings, and tolerant counts that never fail a row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "provider/wire.hpp"

namespace pexa_provider::rows {

namespace json = pexa_core::json;

// The most JSON values (every scalar, array and object counted once) a reply is read with; a body
// of more is unreadable. A read value costs about 150 bytes, so a body of small values (two bytes
// each) would cost some 75 times its size: with the cap an 8 MiB body of them is refused within
// about 30 MB (46 MB under the sanitizers). Every list is asked for 100 rows a page, which leaves
// over a thousand values a row; the one list not paged is an access code's photos, one person's,
// and at the six values of an album's photo row the cap still reads 20,000 of them under one code.
inline constexpr std::uint64_t kReplyValueCap = 131'072;

// A body as one JSON value with only white space around it (a byte-order mark is not white space)
// and at most `kReplyValueCap` values; nothing when it is not one.
std::optional<json::Value> body_json(std::string_view body);

// The reply's JSON value: a status outside 200..299 gives its status error without the body being
// read; a body that is not one JSON value gives UnreadableBody.
Reading<json::Value> reply_json(const ProviderReply& reply);

// An id: a JSON integer that fits 64 signed bits, or a string of an optional "+" or "-" and
// decimal digits whose value fits. Nothing for anything else.
std::optional<std::int64_t> id_of(const json::Value& v);

// The same for text: an optional sign and at least one digit, fitting 64 signed bits.
std::optional<std::int64_t> signed_digits(std::string_view s);

// A tolerant count: an id in 0..4294967295, else nothing.
std::optional<std::uint32_t> tolerant_count(const json::Value& v);

// Readers with the messages of the row readers.
json::Read<std::int64_t> read_id(const json::Value& v);

// Member binders.
json::Field id_field(std::string_view name, std::int64_t& out);
json::Field text_field(std::string_view name, std::string& out);
// A string or null; absent reads as nothing.
json::Field opt_text_field(std::string_view name, std::optional<std::string>& out);
json::Field bool_field(std::string_view name, bool& out);
// Any JSON value, read by `read` (which is also handed null when the member is absent).
json::Field any_field(std::string_view name, std::function<void(const json::Value&)> read);

// Reads one row: an object whose members the fields name (unknown members skipped, or refused with
// `deny_unknown`), or an array of at most as many values as there are fields, in their order.
std::optional<json::Error> read_row(const json::Value& v, std::string_view expecting,
                                    const std::vector<json::Field>& fields, bool deny_unknown = false);

// Reads a reply that is a bare JSON array, each element with `each` (json::Value -> json::Read<T>).
// The whole reply or nothing.
template <class T, class F>
Reading<std::vector<T>> read_list(const ProviderReply& reply, F&& each) {
  auto value = reply_json(reply);
  if (!value) return pexa_core::err(value.error());
  auto list = json::read_array<T>(*value, "a sequence", each);
  if (!list) return pexa_core::err(unreadable(reply.status));
  return std::move(list).value();
}

// Reads a reply that is one row with `each`.
template <class T, class F>
Reading<T> read_single(const ProviderReply& reply, F&& each) {
  auto value = reply_json(reply);
  if (!value) return pexa_core::err(value.error());
  auto row = each(*value);
  if (!row) return pexa_core::err(unreadable(reply.status));
  return std::move(row).value();
}

// Decimal text of an id or count.
std::string decimal(std::int64_t v);
std::string decimal(std::uint64_t v);
inline std::string decimal(std::uint32_t v) { return decimal(static_cast<std::uint64_t>(v)); }

}  // namespace pexa_provider::rows

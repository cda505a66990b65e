#include "provider/rows.hpp"

#include <limits>

namespace pexa_provider::rows {

namespace {

constexpr std::string_view kBadId = "id is neither a number nor digits";

}  // namespace

std::optional<json::Value> body_json(std::string_view body) {
  // The parser would pass over a byte-order mark; it is not white space, so the body is refused.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto v = json::parse(body, kReplyValueCap);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

Reading<json::Value> reply_json(const ProviderReply& reply) {
  if (!is_success(reply.status)) return pexa_core::err(status_error(reply.status));
  auto v = body_json(reply.body);
  if (!v) return pexa_core::err(unreadable(reply.status));
  return std::move(*v);
}

std::optional<std::int64_t> signed_digits(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (negative) return static_cast<std::int64_t>(~n + 1);
  return static_cast<std::int64_t>(n);
}

std::optional<std::int64_t> id_of(const json::Value& v) {
  if (v.kind == json::Value::Kind::Integer) {
    auto n = json::as_i64(v);
    if (!n) return std::nullopt;
    return *n;
  }
  if (v.kind == json::Value::Kind::String) return signed_digits(v.string);
  return std::nullopt;
}

std::optional<std::uint32_t> tolerant_count(const json::Value& v) {
  auto n = id_of(v);
  if (!n || *n < 0 || *n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

json::Read<std::int64_t> read_id(const json::Value& v) {
  auto n = id_of(v);
  if (!n) return pexa_core::err(json::custom(std::string(kBadId), v));
  return *n;
}

json::Field id_field(std::string_view name, std::int64_t& out) {
  return json::Field{name, [&out](const json::Value& v) -> std::optional<json::Error> {
                       auto n = read_id(v);
                       if (!n) return n.error();
                       out = *n;
                       return std::nullopt;
                     }};
}

json::Field text_field(std::string_view name, std::string& out) { return json::req_string(name, out); }

json::Field opt_text_field(std::string_view name, std::optional<std::string>& out) {
  return json::opt_string(name, out);
}

json::Field bool_field(std::string_view name, bool& out) { return json::req_bool(name, out); }

json::Field any_field(std::string_view name, std::function<void(const json::Value&)> read) {
  return json::Field{name,
                     [read = std::move(read)](const json::Value& v) -> std::optional<json::Error> {
                       read(v);
                       return std::nullopt;
                     },
                     false};
}

std::optional<json::Error> read_row(const json::Value& v, std::string_view expecting,
                                    const std::vector<json::Field>& fields, bool deny_unknown) {
  const json::ObjectRules rules{.deny_unknown = deny_unknown};
  if (v.is_array()) {
    if (v.items.size() > fields.size()) {
      return json::invalid_value(v, "at most " + std::to_string(fields.size()) + " values");
    }
    json::Value object;
    object.kind = json::Value::Kind::Object;
    object.end = v.end;
    object.members.reserve(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      object.members.emplace_back(std::string(fields[i].name), v.items[i]);
    }
    return json::read_fields(object, expecting, fields, rules);
  }
  return json::read_fields(v, expecting, fields, rules);
}

std::string decimal(std::int64_t v) { return std::to_string(v); }
std::string decimal(std::uint64_t v) { return std::to_string(v); }

}  // namespace pexa_provider::rows

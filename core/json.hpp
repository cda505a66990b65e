#pragma once
// Strict JSON: writing on nlohmann (ordered members where the order is fixed) and reading
// into a value that keeps member order, repeated members, and whether a number was written
// as an integer, so that readers can refuse what a loose mapping would quietly accept.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace pexa_core::json {

using Ordered = nlohmann::ordered_json;

// 1-based line and column of the byte at which a reader noticed a problem.
struct Position {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  std::string message;
  std::optional<Position> at;

  // "{message} at line {line} column {column}" when a position is known, else the message.
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Read = Result<T, Error>;

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };
  using Member = std::pair<std::string, Value>;

  Kind kind = Kind::Null;
  bool boolean = false;
  // Integer: the value is -magnitude when negative, else magnitude.
  bool negative = false;
  std::uint64_t magnitude = 0;
  // Float: the number as read, and its text as written.
  double number = 0;
  std::string raw;
  std::string string;
  std::vector<Value> items;
  std::vector<Member> members;
  // Where the value ended in the text.
  Position end;

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }

  // The first member of that name, or null.
  const Value* find(std::string_view name) const;

  // How a reader's type error names this value: "null", "boolean `true`", "integer `5`",
  // "floating point `7.0`", "string \"x\"", "sequence", "map".
  std::string unexpected() const;

  static Value of_string(std::string s);
  static Value of_integer(std::int64_t v);

  // Declared here and defaulted below, once Member is complete (clang needs it so).
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

// Parses one JSON text. White space may surround the value; anything else after it is refused.
Read<Value> parse(std::string_view text);
// The same, refusing ("value limit exceeded") a text of more than `max_values` values, every
// scalar, array and object counted once (a read value costs a few hundred bytes of memory, so
// callers that read outside replies bound it).
Read<Value> parse(std::string_view text, std::uint64_t max_values);
// As parse(text), except that the array that is the value of the first member `name` of the
// top-level object is not kept: each of its elements goes to `element` as soon as it is whole,
// in order, and the array is answered empty, so a text of many records reads in the memory of
// one. A text that does not parse may have handed some elements over first.
Read<Value> parse_streaming(std::string_view text, std::string_view name,
                            const std::function<void(Value&&)>& element);

// The writer's form of a read value (repeated members keep the last).
Ordered to_ordered(const Value& v);

// Compact form: no white space, UTF-8 written as is, control characters escaped.
std::string compact(const Ordered& j);
// Pretty form: two-space indent, ": " after names, no final line feed.
std::string pretty(const Ordered& j);
// Compact form, refusing texts that are not valid UTF-8 instead of replacing them.
Read<std::string> checked_compact(const Ordered& j);

// ---- Reader errors in the usual wording ----

Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view expected);
Error missing_field(std::string_view name, const Value& object);
Error duplicate_field(std::string_view name, const Value& at);
Error unknown_variant(std::string_view got, std::initializer_list<std::string_view> accepted, const Value& at);
Error unknown_variant(std::string_view got, const std::vector<std::string>& accepted, const Value& at);
Error custom(std::string message, const Value& at);

// "`a`" for one name, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
std::string expected_names(const std::vector<std::string>& names);

// ---- Scalar readers ----

Read<std::int64_t> as_i64(const Value& v);
Read<std::uint64_t> as_u64(const Value& v);
Read<std::int32_t> as_i32(const Value& v);
Read<std::uint32_t> as_u32(const Value& v);
Read<std::uint16_t> as_u16(const Value& v);
Read<bool> as_bool(const Value& v);
Read<std::string> as_string(const Value& v);

// ---- Object readers ----

// One member a reader knows. `read` stores what it reads and answers an error or nothing.
struct Field {
  std::string_view name;
  std::function<std::optional<Error>(const Value&)> read;
  bool required = true;
};

struct ObjectRules {
  // Refuse member names no field knows ("unknown field `x`, expected …").
  bool deny_unknown = false;
  // Names passed over without reading (an enumeration's tag).
  std::vector<std::string_view> skip = {};
};

// Reads an object's members in the order written: a known member given twice is refused with
// "duplicate field `x`", the first error in the text wins, then the first missing required
// member in declaration order is refused with "missing field `x`". Unknown members are skipped.
std::optional<Error> read_fields(const Value& v, std::string_view expecting, const std::vector<Field>& fields,
                                 const ObjectRules& rules = {});

// A member read by `reader` (a value to Read<T>) into `out`.
template <class T, class F>
Field bind_required(std::string_view name, T& out, F reader) {
  return Field{name, [&out, reader](const Value& v) -> std::optional<Error> {
                 auto r = reader(v);
                 if (!r) return std::move(r).error();
                 out = std::move(r).value();
                 return std::nullopt;
               }};
}

// A member whose null reads as none, else as `reader` reads it; absent reads as none unless
// `required`.
template <class T, class F>
Field bind_optional(std::string_view name, std::optional<T>& out, F reader, bool required = false) {
  return Field{name,
               [&out, reader](const Value& v) -> std::optional<Error> {
                 if (v.is_null()) {
                   out.reset();
                   return std::nullopt;
                 }
                 auto r = reader(v);
                 if (!r) return std::move(r).error();
                 out = std::move(r).value();
                 return std::nullopt;
               },
               required};
}

// Binders for common members.
Field req_i64(std::string_view name, std::int64_t& out);
Field req_u64(std::string_view name, std::uint64_t& out);
Field req_i32(std::string_view name, std::int32_t& out);
Field req_u32(std::string_view name, std::uint32_t& out);
Field req_bool(std::string_view name, bool& out);
Field req_string(std::string_view name, std::string& out);
// Absent or null both read as none.
Field opt_i64(std::string_view name, std::optional<std::int64_t>& out);
Field opt_u64(std::string_view name, std::optional<std::uint64_t>& out);
Field opt_u32(std::string_view name, std::optional<std::uint32_t>& out);
Field opt_string(std::string_view name, std::optional<std::string>& out);
// Required members whose value may be null (null reads as none; the member must be there).
Field null_or_i64(std::string_view name, std::optional<std::int64_t>& out);
Field null_or_string(std::string_view name, std::optional<std::string>& out);

// Reads a record given either as an object (as read_fields does) or as an array holding the
// fields' values in declaration order, exactly that many ("invalid length 2, expected struct X
// with 3 elements" otherwise).
std::optional<Error> read_record(const Value& v, std::string_view expecting, const std::vector<Field>& fields,
                                 const ObjectRules& rules = {});

// Finds an internally tagged object's tag: refuses a value that is not an object (naming
// `expecting`), a missing tag ("missing field `type`"), a repeated tag ("duplicate field") and
// a tag that is not a string.
Read<std::string> read_tag(const Value& v, std::string_view tag, std::string_view expecting);

// Reads a closed enumeration given as an object whose member `tag` names the arm (anywhere in the
// object; members the arm does not have are ignored), or as an array of the arm's name and then
// its members in order. `fields_of(i)` gives arm i's members; `arm` is set to the arm read. Errors
// name "internally tagged enum {type}" and "struct variant {type}::{Arm} with N elements".
struct ArmName {
  std::string_view wire;  // "typed"
  std::string_view type;  // "Typed"
};
std::optional<Error> read_arm(const Value& v, std::string_view tag, std::string_view type, const std::vector<ArmName>& arms,
                              const std::function<std::vector<Field>(std::size_t)>& fields_of, std::size_t& arm);

// Reads every element of an array with `each`; refuses a value that is not an array.
template <class T, class F>
Read<std::vector<T>> read_array(const Value& v, std::string_view expecting, F&& each) {
  if (!v.is_array()) return err(invalid_type(v, expecting));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    auto r = each(item);
    if (!r) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

}  // namespace pexa_core::json

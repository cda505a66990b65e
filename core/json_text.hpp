#pragma once
// Compact JSON text written straight into a string, member by member, with no tree built: for the
// records written large and often (a sheet's photos, the uploads board, the upload ledger's lines).
// Members stand in the order they are written; the writer checks nothing the types do not.
//
// Strings are escaped as the tree's compact form (core/json.hpp) escapes them: the quotation mark,
// the backslash and every character below U+0020 (\b \t \n \f \r in their short forms, the others
// as \u00xx in lower case); every other byte is written as it stands. UTF-8 beyond ASCII passes
// through unchanged, and so do bytes that are not UTF-8 (where the tree's form would replace them):
// the text is valid UTF-8 exactly when every string written into it is. A caller that must never
// write such a text checks what it wrote.
//
// A value is a string (std::string or std::string_view), a flag, a whole number, an optional or a
// Boxed (null when empty), a list (std::vector) of values, or anything else, which is handed to
// the caller's `write(out, v)`: a callable whose overloads write the caller's own records. It is
// handed what sits inside optionals and lists too, so a list of records is a list here.
#include <charconv>
#include <cstddef>
#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/boxed.hpp"

namespace pexa_core::json_text {

// A JSON string: `"…"` with the escapes above.
void string(std::string& out, std::string_view s);
// One JSON string of the pieces' characters one after another, as the string of their joined text
// is written, without the joined text made first.
void string(std::string& out, std::initializer_list<std::string_view> pieces);

// A whole number in decimal.
template <class N>
  requires(std::integral<N> && !std::same_as<N, bool>)
void integer(std::string& out, N n) {
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

inline void flag(std::string& out, bool b) { out += b ? std::string_view("true") : std::string_view("false"); }

// `{"name":`, opening an object with its first member's name. Names are the program's own and
// need no escapes; they are written as they stand.
inline void open(std::string& out, std::string_view name) {
  out.append("{\"", 2);
  out += name;
  out.append("\":", 2);
}

// `,"name":`, a later member's name.
inline void key(std::string& out, std::string_view name) {
  out.append(",\"", 2);
  out += name;
  out.append("\":", 2);
}

// `{"tag":"arm"`, an object opened with its tag; arms, like names, need no escapes.
inline void open_tagged(std::string& out, std::string_view tag, std::string_view arm) {
  json_text::open(out, tag);
  out += '"';
  out += arm;
  out += '"';
}

namespace detail {
template <class T>
struct Nullable : std::false_type {};
template <class T>
struct Nullable<std::optional<T>> : std::true_type {};
template <class T>
struct Nullable<Boxed<T>> : std::true_type {};
template <class T>
struct List : std::false_type {};
template <class T, class A>
struct List<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T, class Write>
void value(std::string& out, const T& v, const Write& write) {
  if constexpr (std::is_same_v<T, bool>) {
    json_text::flag(out, v);
  } else if constexpr (std::is_integral_v<T>) {
    json_text::integer(out, v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    json_text::string(out, v);
  } else if constexpr (detail::Nullable<T>::value) {
    if (v) json_text::value(out, *v, write);
    else out.append("null", 4);
  } else if constexpr (detail::List<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      json_text::value(out, v[i], write);
    }
    out += ']';
  } else {
    write(out, v);
  }
}

// `,"name":value` for each name and value given, in order. (The writer's own calls are qualified,
// so that a caller's functions of the same names, found beside its records, never stand in.)
template <class Write>
void members(std::string&, const Write&) {}
template <class Write, class V, class... Rest>
void members(std::string& out, const Write& write, std::string_view name, const V& v, const Rest&... rest) {
  json_text::key(out, name);
  json_text::value(out, v, write);
  json_text::members(out, write, rest...);
}

// The same for a name spelled as a literal (a name is never an array the program fills): its
// length is the array's, not counted again at every member written.
template <class Write, std::size_t N, class V, class... Rest>
void members(std::string& out, const Write& write, const char (&name)[N], const V& v, const Rest&... rest) {
  json_text::key(out, std::string_view(name, N - 1));
  json_text::value(out, v, write);
  json_text::members(out, write, rest...);
}

// A whole object of such members: `{"name":value,…}`.
template <class Write, class V, class... Rest>
void object(std::string& out, const Write& write, std::string_view name, const V& v, const Rest&... rest) {
  json_text::open(out, name);
  json_text::value(out, v, write);
  json_text::members(out, write, rest...);
  out += '}';
}
template <class Write, std::size_t N, class V, class... Rest>
void object(std::string& out, const Write& write, const char (&name)[N], const V& v, const Rest&... rest) {
  json_text::object(out, write, std::string_view(name, N - 1), v, rest...);
}

// The values of such members alone, in their order, as one array: `[value,…]`, the record the
// names would make written as a row of its values. The names are taken so that a row and its
// object are written from the one list of members.
template <class Write>
void row_values(std::string&, const Write&) {}
template <class Write, class V, class... Rest>
void row_values(std::string& out, const Write& write, std::string_view, const V& v, const Rest&... rest) {
  out += ',';
  json_text::value(out, v, write);
  json_text::row_values(out, write, rest...);
}
template <class Write, class V, class... Rest>
void row(std::string& out, const Write& write, std::string_view, const V& v, const Rest&... rest) {
  out += '[';
  json_text::value(out, v, write);
  json_text::row_values(out, write, rest...);
  out += ']';
}

}  // namespace pexa_core::json_text

#pragma once
// How a type crosses the bridge: its description for the page's bindings, its JSON form
// toward the page, and (for what the page sends) its reading from a call's arguments.
//
// Wire<T> has
//   static TypeRef describe(TypeCollection&);
//   static json::Ordered write(const T&);             // types that travel to the page
//   static json::Read<T> read(const json::Value&);    // types that the page sends
// Primitives and containers are given here. A record or tagged type declares the static
// members `describe`, `write` and `read` itself; an enumeration specializes Wire (usually
// through StringEnumWire).
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/typedesc.hpp"

namespace pexa_core::wire {

namespace json = pexa_core::json;

template <class T, class = void>
struct Wire {
  static TypeRef describe(TypeCollection& types) { return T::describe(types); }
  static json::Ordered write(const T& v) { return T::write(v); }
  static json::Read<T> read(const json::Value& v) { return T::read(v); }
};

// A record that writes its compact JSON text itself (a large reply, never built as a tree) also has
//   static void write_text(std::string& out, const T&);  // appends the text to `out`
// and a command answering it replies with that text.
template <class T>
concept WritesText = requires(std::string& out, const T& v) { T::write_text(out, v); };

template <>
struct Wire<bool> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::Bool); }
  static json::Ordered write(bool v) { return v; }
  static json::Read<bool> read(const json::Value& v) { return json::as_bool(v); }
};

template <>
struct Wire<std::string> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::String); }
  static json::Ordered write(const std::string& v) { return v; }
  static json::Read<std::string> read(const json::Value& v) { return json::as_string(v); }
};

template <>
struct Wire<std::uint16_t> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::U16); }
  static json::Ordered write(std::uint16_t v) { return v; }
  static json::Read<std::uint16_t> read(const json::Value& v) { return json::as_u16(v); }
};

template <>
struct Wire<std::uint32_t> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::U32); }
  static json::Ordered write(std::uint32_t v) { return v; }
  static json::Read<std::uint32_t> read(const json::Value& v) { return json::as_u32(v); }
};

template <>
struct Wire<std::uint64_t> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::U64); }
  static json::Ordered write(std::uint64_t v) { return v; }
  static json::Read<std::uint64_t> read(const json::Value& v) { return json::as_u64(v); }
};

template <>
struct Wire<std::int64_t> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::I64); }
  static json::Ordered write(std::int64_t v) { return v; }
  static json::Read<std::int64_t> read(const json::Value& v) { return json::as_i64(v); }
};

template <>
struct Wire<double> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::F64); }
  static json::Ordered write(double v) { return v; }
  static json::Read<double> read(const json::Value& v) {
    if (v.kind == json::Value::Kind::Float) return v.number;
    if (v.kind == json::Value::Kind::Integer) {
      double m = static_cast<double>(v.magnitude);
      return v.negative ? -m : m;
    }
    return pexa_core::err(json::invalid_type(v, "f64"));
  }
};

// A secret the operator typed (the sign-in's password): a string on the page, held here in a
// buffer that overwrites itself with zeros when it goes, and wipes what it is moved from.
template <>
struct Wire<pexa_core::crypto::SecretBytes> {
  static TypeRef describe(TypeCollection&) { return TypeRef::of(TypeRef::Kind::String); }
  static json::Read<pexa_core::crypto::SecretBytes> read(const json::Value& v) {
    if (!v.is_string()) return pexa_core::err(json::invalid_type(v, "a string"));
    // Made larger than any short-string buffer, so that the moves below hand the one heap
    // buffer on instead of copying its bytes.
    std::string copy;
    copy.reserve(std::max<std::size_t>(v.string.size(), 64));
    copy.append(v.string);
    pexa_core::crypto::SecretBytes secret(std::move(copy));
    pexa_core::crypto::wipe(copy);
    return secret;
  }
};

template <class T>
struct Wire<std::vector<T>> {
  static TypeRef describe(TypeCollection& types) { return TypeRef::list(Wire<T>::describe(types)); }
  static json::Ordered write(const std::vector<T>& v) {
    json::Ordered out = json::Ordered::array();
    for (const T& item : v) out.push_back(Wire<T>::write(item));
    return out;
  }
  static json::Read<std::vector<T>> read(const json::Value& v) {
    return json::read_array<T>(v, "a sequence", [](const json::Value& item) { return Wire<T>::read(item); });
  }
};

template <class T>
struct Wire<std::optional<T>> {
  static TypeRef describe(TypeCollection& types) { return TypeRef::optional(Wire<T>::describe(types)); }
  static json::Ordered write(const std::optional<T>& v) { return v ? Wire<T>::write(*v) : json::Ordered(nullptr); }
  static json::Read<std::optional<T>> read(const json::Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Wire<T>::read(v);
    if (!r) return pexa_core::err(std::move(r).error());
    return std::optional<T>(std::move(r).value());
  }
};

// ---- Enumerations written as bare kebab-case strings ----

template <class E>
struct EnumArm {
  E value;
  std::string_view tag;
  std::string_view doc;
};

// Info gives: `name`, `module`, `doc` (string views) and `arms` (a std::array of EnumArm<E>
// in declaration order).
template <class E, class Info>
struct StringEnumWire {
  static TypeRef describe(TypeCollection& types) {
    std::string path = std::string(Info::module) + "::" + std::string(Info::name);
    if (types.claim(path)) {
      NamedType t;
      t.name = Info::name;
      t.module = Info::module;
      t.doc = Info::doc;
      t.shape = NamedType::Shape::StringEnum;
      for (const auto& arm : Info::arms) t.variants.emplace_back(std::string(arm.tag), std::string(arm.doc));
      types.add(std::move(t));
    }
    return TypeRef::named(std::string(Info::name));
  }
  static std::string_view tag(E v) {
    for (const auto& arm : Info::arms)
      if (arm.value == v) return arm.tag;
    return {};
  }
  static json::Ordered write(E v) { return std::string(tag(v)); }
  // The arm's name, or the one-member object form of it ({"done": null}).
  static json::Read<E> read(const json::Value& v) {
    const bool object_form = v.is_object() && v.members.size() == 1 && v.members.front().second.is_null();
    if (!v.is_string() && !object_form) return pexa_core::err(json::invalid_type(v, "enum " + std::string(Info::name)));
    const std::string& name = object_form ? v.members.front().first : v.string;
    std::vector<std::string> names;
    for (const auto& arm : Info::arms) {
      if (arm.tag == name) return arm.value;
      names.emplace_back(arm.tag);
    }
    return pexa_core::err(json::unknown_variant(name, names, v));
  }
};

// Describes a named type once: `fill` completes the NamedType (shape, fields, variants).
template <class Fill>
TypeRef describe_named(TypeCollection& types, std::string_view module, std::string_view name, std::string_view doc,
                       Fill&& fill) {
  std::string path(module);
  path += "::";
  path += name;
  if (types.claim(path)) {
    NamedType t;
    t.name = name;
    t.module = module;
    t.doc = doc;
    fill(t);
    types.add(std::move(t));
  }
  return TypeRef::named(std::string(name));
}

// A field's description, for records.
template <class T>
FieldDesc field(TypeCollection& types, std::string key, std::string doc = {}) {
  return FieldDesc{std::move(key), std::move(doc), Wire<T>::describe(types)};
}

// A payload without fields: written as null.
struct UnitWire {
  static TypeRef describe_unit(TypeCollection& types, std::string_view module, std::string_view name,
                               std::string_view doc) {
    return describe_named(types, module, name, doc, [](NamedType& t) {
      t.shape = NamedType::Shape::Transparent;
      t.inner = TypeRef::of(TypeRef::Kind::Null);
    });
  }
};

// The module path of the application library as the bindings name it.
inline constexpr std::string_view kRootModule = "pexa_desktop_lib";

}  // namespace pexa_core::wire

#include "core/json.hpp"

#include <charconv>
#include <iterator>
#include <limits>
#include <memory>

namespace pexa_core::json {

namespace {

constexpr std::size_t kMaxDepth = 128;

// Walks the text for nlohmann's lexer and keeps the line and column of the last byte read.
struct Tracker {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
};

class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, Tracker* t) : p_(p), t_(t) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    if (*p_ == '\n') {
      ++t_->line;
      t_->column = 0;
    } else {
      ++t_->column;
    }
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p_ == b.p_; }
  friend bool operator!=(const CountingIterator& a, const CountingIterator& b) { return a.p_ != b.p_; }

 private:
  const char* p_ = nullptr;
  Tracker* t_ = nullptr;
};

class Builder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  Builder(const Tracker* t, std::uint64_t max_values) : t_(t), left_(max_values) {}

  // Hands the elements of the array that is the value of the first top-level member `name` to
  // `element` instead of keeping them. `element` must outlive the parse.
  void stream(std::string_view name, const std::function<void(Value&&)>& element) {
    stream_name_ = name;
    element_ = &element;
  }

  bool null() { return put(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return put(std::move(v));
  }
  bool number_integer(number_integer_t n) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.negative = n < 0;
    v.magnitude = n < 0 ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
    return put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.magnitude = n;
    return put(std::move(v));
  }
  bool number_float(number_float_t d, const string_t& raw) {
    Value v;
    v.kind = Value::Kind::Float;
    v.number = d;
    v.raw = raw;
    return put(std::move(v));
  }
  bool string(string_t& s) {
    Value v;
    v.kind = Value::Kind::String;
    v.string = std::move(s);
    return put(std::move(v));
  }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error …", or
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'": the library's own
    // name and position give way to ours.
    if (what.rfind("[json.exception", 0) == 0) {
      const auto bracket = what.find("] ");
      if (bracket != std::string::npos) what.erase(0, bracket + 2);
      if (what.rfind("parse error", 0) == 0) {
        const auto colon = what.find(": ", what.find("column"));
        if (colon != std::string::npos) what.erase(0, colon + 2);
      }
    }
    error_ = Error{std::move(what), position()};
    return false;
  }

  std::optional<Error> error_;
  std::optional<Value> root_;

 private:
  Position position() const { return Position{t_->line, t_->column}; }

  bool fail(std::string message) {
    error_ = Error{std::move(message), position()};
    return false;
  }

  bool open(Value::Kind kind) {
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    if (!take_one()) return false;
    const bool streamed = takes_stream() && kind == Value::Kind::Array;
    Value v;
    v.kind = kind;
    stack_.push_back(Pending{std::move(v), std::move(key_), streamed});
    return true;
  }

  // Whether the value starting now is the first top-level member of the streamed name (each
  // value at that place asks once, so a later member of the same name is kept as usual).
  bool takes_stream() {
    if (!element_ || stream_taken_ || stack_.size() != 1 || !stack_.back().value.is_object() || key_ != stream_name_)
      return false;
    stream_taken_ = true;
    return true;
  }

  bool close() {
    Pending done = std::move(stack_.back());
    stack_.pop_back();
    key_ = std::move(done.key);
    return put(std::move(done.value));
  }

  // Counts one value against the limit; containers are counted when they open.
  bool take_one() {
    if (left_ == 0) return fail("value limit exceeded");
    --left_;
    return true;
  }

  bool put(Value v) {
    const bool container = v.kind == Value::Kind::Array || v.kind == Value::Kind::Object;
    if (!container && !take_one()) return false;
    v.end = position();
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    if (!container) (void)takes_stream();
    Pending& parent = stack_.back();
    Value& top = parent.value;
    if (parent.streamed) {
      (*element_)(std::move(v));
    } else if (top.kind == Value::Kind::Array) {
      top.items.push_back(std::move(v));
    } else {
      top.members.emplace_back(std::move(key_), std::move(v));
    }
    return true;
  }

  struct Pending {
    Value value;
    std::string key;        // the member name this container will take in its parent
    bool streamed = false;  // its elements go to element_
  };
  const Tracker* t_;
  std::uint64_t left_;
  std::vector<Pending> stack_;
  std::string key_;
  std::string_view stream_name_;
  const std::function<void(Value&&)>* element_ = nullptr;
  bool stream_taken_ = false;
};

std::string integer_text(bool negative, std::uint64_t magnitude) {
  std::string s = std::to_string(magnitude);
  if (negative) s.insert(s.begin(), '-');
  return s;
}

Read<std::int64_t> signed_in(const Value& v, std::int64_t lo, std::int64_t hi, std::string_view name) {
  if (v.kind != Value::Kind::Integer) return err(invalid_type(v, name));
  std::int64_t n;
  if (v.negative) {
    if (v.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return err(invalid_value(v, name));
    }
    n = static_cast<std::int64_t>(~v.magnitude + 1);
  } else {
    if (v.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err(invalid_value(v, name));
    }
    n = static_cast<std::int64_t>(v.magnitude);
  }
  if (n < lo || n > hi) return err(invalid_value(v, name));
  return n;
}

Read<std::uint64_t> unsigned_in(const Value& v, std::uint64_t hi, std::string_view name) {
  if (v.kind != Value::Kind::Integer) return err(invalid_type(v, name));
  if ((v.negative && v.magnitude != 0) || v.magnitude > hi) return err(invalid_value(v, name));
  return v.magnitude;
}

std::optional<Position> at_of(const Value& v) { return v.end; }

}  // namespace

std::string Error::text() const {
  if (!at) return message;
  return message + " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
}

const Value* Value::find(std::string_view name) const {
  for (const auto& [k, v] : members) {
    if (k == name) return &v;
  }
  return nullptr;
}

std::string Value::unexpected() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      return "integer `" + integer_text(negative, magnitude) + "`";
    case Kind::Float:
      return "floating point `" + raw + "`";
    case Kind::String:
      return "string " + nlohmann::json(string).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Value Value::of_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.string = std::move(s);
  return v;
}

Value Value::of_integer(std::int64_t n) {
  Value v;
  v.kind = Kind::Integer;
  v.negative = n < 0;
  v.magnitude = n < 0 ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
  return v;
}

namespace {

// Line and column of the byte at `at`, counted as the reader counts them.
Position position_of(std::string_view text, std::size_t at) {
  Position p;
  for (std::size_t i = 0; i <= at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

Read<Value> parse_with(std::string_view text, Tracker& tracker, Builder& builder) {
  // The library passes over a byte-order mark at the start; it is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return err(Error{"expected value", Position{1, 1}});
  CountingIterator first(text.data(), &tracker);
  CountingIterator last(text.data() + text.size(), &tracker);
  const bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  if (!ok || !builder.root_) {
    if (builder.error_) return err(std::move(*builder.error_));
    return err(Error{"EOF while parsing a value", Position{tracker.line, tracker.column}});
  }
  // The library also takes a NUL byte for the end of the text, so a value followed by one and
  // anything after it would pass. A NUL inside a string is refused as a control character, so
  // one found here stands after the value.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return err(Error{"trailing characters", position_of(text, nul)});
  }
  return std::move(*builder.root_);
}

}  // namespace

Read<Value> parse(std::string_view text) { return parse(text, std::numeric_limits<std::uint64_t>::max()); }

Read<Value> parse(std::string_view text, std::uint64_t max_values) {
  Tracker tracker;
  Builder builder(&tracker, max_values);
  return parse_with(text, tracker, builder);
}

Read<Value> parse_streaming(std::string_view text, std::string_view name,
                            const std::function<void(Value&&)>& element) {
  Tracker tracker;
  Builder builder(&tracker, std::numeric_limits<std::uint64_t>::max());
  builder.stream(name, element);
  return parse_with(text, tracker, builder);
}

Ordered to_ordered(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return nullptr;
    case Value::Kind::Bool:
      return v.boolean;
    case Value::Kind::Integer:
      if (v.negative) {
        if (v.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return v.number;
        return static_cast<std::int64_t>(~v.magnitude + 1);
      }
      return v.magnitude;
    case Value::Kind::Float:
      return v.number;
    case Value::Kind::String:
      return v.string;
    case Value::Kind::Array: {
      Ordered a = Ordered::array();
      for (const auto& item : v.items) a.push_back(to_ordered(item));
      return a;
    }
    case Value::Kind::Object: {
      Ordered o = Ordered::object();
      for (const auto& [k, m] : v.members) o[k] = to_ordered(m);
      return o;
    }
  }
  return nullptr;
}

std::string compact(const Ordered& j) { return j.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

std::string pretty(const Ordered& j) { return j.dump(2, ' ', false, Ordered::error_handler_t::replace); }

Read<std::string> checked_compact(const Ordered& j) {
  try {
    return j.dump(-1, ' ', false, Ordered::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return err(Error{"a text is not valid UTF-8", std::nullopt});
  }
}

Error invalid_type(const Value& v, std::string_view expected) {
  return Error{"invalid type: " + v.unexpected() + ", expected " + std::string(expected), at_of(v)};
}

Error invalid_value(const Value& v, std::string_view expected) {
  return Error{"invalid value: " + v.unexpected() + ", expected " + std::string(expected), at_of(v)};
}

Error missing_field(std::string_view name, const Value& object) {
  return Error{"missing field `" + std::string(name) + "`", at_of(object)};
}

Error duplicate_field(std::string_view name, const Value& at) {
  return Error{"duplicate field `" + std::string(name) + "`", at_of(at)};
}

std::string expected_names(const std::vector<std::string>& names) {
  auto tick = [](const std::string& n) { return "`" + n + "`"; };
  if (names.empty()) return "nothing";
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

Error unknown_variant(std::string_view got, const std::vector<std::string>& accepted, const Value& at) {
  return Error{"unknown variant `" + std::string(got) + "`, expected " + expected_names(accepted), at_of(at)};
}

Error unknown_variant(std::string_view got, std::initializer_list<std::string_view> accepted, const Value& at) {
  return unknown_variant(got, std::vector<std::string>(accepted.begin(), accepted.end()), at);
}

Error custom(std::string message, const Value& at) { return Error{std::move(message), at_of(at)}; }

Read<std::int64_t> as_i64(const Value& v) {
  return signed_in(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64");
}

Read<std::uint64_t> as_u64(const Value& v) { return unsigned_in(v, std::numeric_limits<std::uint64_t>::max(), "u64"); }

Read<std::int32_t> as_i32(const Value& v) {
  auto r = signed_in(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
  if (!r) return err(std::move(r).error());
  return static_cast<std::int32_t>(*r);
}

Read<std::uint32_t> as_u32(const Value& v) {
  auto r = unsigned_in(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!r) return err(std::move(r).error());
  return static_cast<std::uint32_t>(*r);
}

Read<std::uint16_t> as_u16(const Value& v) {
  auto r = unsigned_in(v, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!r) return err(std::move(r).error());
  return static_cast<std::uint16_t>(*r);
}

Read<bool> as_bool(const Value& v) {
  if (v.kind != Value::Kind::Bool) return err(invalid_type(v, "a boolean"));
  return v.boolean;
}

Read<std::string> as_string(const Value& v) {
  if (v.kind != Value::Kind::String) return err(invalid_type(v, "a string"));
  return v.string;
}

std::optional<Error> read_fields(const Value& v, std::string_view expecting, const std::vector<Field>& fields,
                                 const ObjectRules& rules) {
  if (!v.is_object()) return invalid_type(v, expecting);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [name, member] : v.members) {
    bool skipped = false;
    for (auto s : rules.skip) {
      if (s == name) skipped = true;
    }
    if (skipped) continue;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != name) ++i;
    if (i == fields.size()) {
      if (rules.deny_unknown) {
        std::vector<std::string> names;
        for (const auto& f : fields) names.emplace_back(f.name);
        std::string expected = names.empty() ? "there are no fields" : expected_names(names);
        return Error{"unknown field `" + name + "`, expected " + expected, member.end};
      }
      continue;
    }
    if (seen[i]) return duplicate_field(name, member);
    seen[i] = true;
    if (auto e = fields[i].read(member)) return e;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (seen[i]) continue;
    if (fields[i].required) return missing_field(fields[i].name, v);
    Value null;
    null.end = v.end;
    if (auto e = fields[i].read(null)) return e;
  }
  return std::nullopt;
}

Field req_i64(std::string_view name, std::int64_t& out) { return bind_required(name, out, as_i64); }
Field req_u64(std::string_view name, std::uint64_t& out) { return bind_required(name, out, as_u64); }
Field req_i32(std::string_view name, std::int32_t& out) { return bind_required(name, out, as_i32); }
Field req_u32(std::string_view name, std::uint32_t& out) { return bind_required(name, out, as_u32); }
Field req_bool(std::string_view name, bool& out) { return bind_required(name, out, as_bool); }
Field req_string(std::string_view name, std::string& out) { return bind_required(name, out, as_string); }
Field opt_i64(std::string_view name, std::optional<std::int64_t>& out) { return bind_optional(name, out, as_i64); }
Field opt_u64(std::string_view name, std::optional<std::uint64_t>& out) { return bind_optional(name, out, as_u64); }
Field opt_u32(std::string_view name, std::optional<std::uint32_t>& out) { return bind_optional(name, out, as_u32); }
Field opt_string(std::string_view name, std::optional<std::string>& out) {
  return bind_optional(name, out, as_string);
}

Field null_or_i64(std::string_view name, std::optional<std::int64_t>& out) {
  return bind_optional(name, out, as_i64, true);
}
Field null_or_string(std::string_view name, std::optional<std::string>& out) {
  return bind_optional(name, out, as_string, true);
}

std::optional<Error> read_record(const Value& v, std::string_view expecting, const std::vector<Field>& fields,
                                 const ObjectRules& rules) {
  if (!v.is_array()) return read_fields(v, expecting, fields, rules);
  if (v.items.size() != fields.size()) {
    return Error{"invalid length " + std::to_string(v.items.size()) + ", expected " + std::string(expecting) +
                     " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements"),
                 at_of(v)};
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (auto e = fields[i].read(v.items[i])) return e;
  }
  return std::nullopt;
}

Read<std::string> read_tag(const Value& v, std::string_view tag, std::string_view expecting) {
  if (!v.is_object()) return err(invalid_type(v, expecting));
  const Value* found = nullptr;
  for (const auto& [k, m] : v.members) {
    if (k != tag) continue;
    if (found) return err(duplicate_field(tag, m));
    found = &m;
  }
  if (!found) return err(missing_field(tag, v));
  if (!found->is_string()) return err(invalid_type(*found, "a string"));
  return found->string;
}

std::optional<Error> read_arm(const Value& v, std::string_view tag, std::string_view type, const std::vector<ArmName>& arms,
                              const std::function<std::vector<Field>(std::size_t)>& fields_of, std::size_t& arm) {
  const std::string expecting = "internally tagged enum " + std::string(type);
  std::vector<std::string> names;
  for (const auto& a : arms) names.emplace_back(a.wire);
  auto find = [&](const std::string& name, const Value& at) -> std::optional<Error> {
    for (std::size_t i = 0; i < arms.size(); ++i) {
      if (arms[i].wire == name) {
        arm = i;
        return std::nullopt;
      }
    }
    return unknown_variant(name, names, at);
  };
  auto variant_name = [&] { return "struct variant " + std::string(type) + "::" + std::string(arms[arm].type); };

  if (v.is_array()) {
    if (v.items.empty()) return Error{"invalid length 0, expected " + expecting, v.end};
    auto name = as_string(v.items[0]);
    if (!name) return std::move(name).error();
    if (auto e = find(*name, v.items[0])) return e;
    Value rest;
    rest.kind = Value::Kind::Array;
    rest.items.assign(v.items.begin() + 1, v.items.end());
    rest.end = v.end;
    return read_record(rest, variant_name(), fields_of(arm));
  }
  if (!v.is_object()) return invalid_type(v, expecting);
  auto name = read_tag(v, tag, expecting);
  if (!name) return std::move(name).error();
  if (auto e = find(*name, v)) return e;
  return read_fields(v, variant_name(), fields_of(arm), ObjectRules{.skip = {tag}});
}

}  // namespace pexa_core::json

#pragma once
// One declaration per command yields its dispatcher entry (argument reading, body, reply),
// its record for the page's bindings, and so the page's function:
//
//   at_once<&offer_quick_look, "offered">("offer_quick_look", "Says whether …")
//   async<&subject_timeline, "job", "subject", "order">("subject_timeline", "One person's …")
//
// The body's parameters after `const Invoke&` are the arguments, in declaration order, named
// by the keys given (as declared, snake_case; the page sends them in camelCase). A body
// answers its reply type, void (null), a pexa_core::Result (the page's promise rejects with
// the error's JSON), or for an async command also a Task of any of these.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "desktop/app.hpp"
#include "desktop/channel.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "desktop/wire.hpp"
#include "embed/find.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop {

// A command as the page's bindings see it.
struct CommandRecord {
  std::string name;
  std::string doc;
  bool async = false;
  std::vector<std::pair<std::string, TypeRef>> args;  // camelCase key, type
  std::optional<TypeRef> reply;                       // none: answers nothing
};

struct Command {
  std::string_view name;
  std::string_view doc;
  bool async;
  void (*describe)(TypeCollection&, CommandRecord&);
  void (*run_now)(App&, pexa_platform::Call&);
  Task<void> (*run_async)(App&, pexa_platform::Call);
};

// "at_ms" → "atMs": the first word as declared, each later word with its first letter raised.
std::string camel_case(std::string_view snake);

// A JSON string holding `text`.
std::string json_text(std::string_view text);

// The failure texts of argument reading.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);
std::string invalid_channel_text(std::string_view value);
inline constexpr std::string_view kBodyFailedText = "the command failed";

// The arguments of one call as the readers see them. A call may carry a secret (the sign-in's
// password), so the body is wiped as soon as it is parsed, and every text of the parsed value
// is wiped when the arguments are let go.
struct CallArgs {
  const pexa_platform::Call& call;
  App& app;
  json::Value payload;  // null when the body is empty, raw bytes or not JSON
  bool bytes = false;

  // Reads the call's body and wipes it.
  CallArgs(pexa_platform::Call& call, App& app);
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;
  ~CallArgs();

  // Called with the arguments as they are let go, after the wipe, so that a test can see that
  // nothing of a call's text is left in them or in its body.
  static inline std::atomic<void (*)(const CallArgs&)> on_release{nullptr};
};

// Overwrites every text of the value (strings, member names, number texts) with zeros, in
// place, and empties them.
void wipe(json::Value& value);

// A record whose texts were each made valid UTF-8 as it was built (`kTextsValid`): its text is
// valid as written, and not looked over again.
template <class T>
concept WritesValidText = WritesText<T> && T::kTextsValid;

// A reply's text: the value's compact JSON. A record that writes its own text writes texts as
// they are held; one that is not valid UTF-8 (a file's name, a platform's word) has each byte
// that does not decode written as U+FFFD, so the rest of the reply still reaches the page. A
// reply built as a tree is refused where a text in it is not valid UTF-8.
template <class T>
json::Read<std::string> reply_text(const T& value) {
  if constexpr (WritesText<T>) {
    std::string text;
    T::write_text(text, value);
    if constexpr (WritesValidText<T>) {
      return text;
    } else {
      if (pexa_core::text::is_valid_utf8(text)) return text;
      return pexa_embed::carried::lossy_utf8(text);
    }
  } else {
    return json::checked_compact(Wire<T>::write(value));
  }
}

namespace detail {

template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsChannel : std::false_type {};
template <class T>
struct IsChannel<Channel<T>> : std::true_type {};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {
  using type = T;
};

template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<pexa_core::Result<T, E>> : std::true_type {
  using ok_type = T;
  using error_type = E;
};

template <class F>
struct Body;
template <class R, class... A>
struct Body<R (*)(const Invoke&, A...)> {
  using Returned = R;
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class R>
using Answer = typename std::conditional_t<IsTask<R>::value, IsTask<R>, std::type_identity<R>>::type;

// Reads one argument; on failure answers the whole failure text.
template <class A>
pexa_core::Result<A, std::string> read_arg(const CallArgs& in, std::string_view command, std::string_view declared) {
  std::string key = camel_case(declared);
  if (in.bytes) return pexa_core::err(invalid_args_text(command, key, bytes_payload_text(command, key)));
  const json::Value* value = in.payload.is_object() ? in.payload.find(key) : nullptr;
  if constexpr (IsOptional<A>::value) {
    if (!value || value->is_null()) return A{};
  }
  if (!value) return pexa_core::err(invalid_args_text(command, key, missing_key_text(command, key)));
  if constexpr (IsChannel<A>::value) {
    if (!value->is_string()) {
      return pexa_core::err(invalid_args_text(command, key, json::invalid_type(*value, "a string").message));
    }
    auto id = parse_channel(value->string);
    if (!id) return pexa_core::err(invalid_channel_text(value->string));
    return A(std::make_shared<ChannelSender>(in.app.shell(), in.call.window, *id));
  } else {
    auto r = Wire<A>::read(*value);
    if (!r) return pexa_core::err(invalid_args_text(command, key, r.error().message));
    return std::move(r).value();
  }
}

template <class Args, class Keys, std::size_t... I>
pexa_core::Result<Args, std::string> read_args(const CallArgs& in, std::string_view command,
                                               std::index_sequence<I...>) {
  (void)command;
  std::tuple<std::optional<std::tuple_element_t<I, Args>>...> slots;
  std::string failure;
  // Reads in declaration order and stops at the first failure.
  bool ok = ([&] {
    auto r = read_arg<std::tuple_element_t<I, Args>>(in, command, Keys::keys[I]);
    if (!r) {
      failure = std::move(r).error();
      return false;
    }
    std::get<I>(slots).emplace(std::move(r).value());
    return true;
  }() && ...);
  if (!ok) return pexa_core::err(std::move(failure));
  return Args(std::move(*std::get<I>(slots))...);
}

template <class T>
void reply_value(const pexa_platform::Call& call, const T& value) {
  auto text = reply_text(value);
  if (!text) return call.reply.fail(json_text("JSON error: " + text.error().message));
  call.reply.ok(std::move(text).value());
}

template <class R>
void reply(const pexa_platform::Call& call, R&& answer) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    if (answer.ok()) {
      if constexpr (std::is_same_v<typename IsResult<T>::ok_type, pexa_core::Unit>) call.reply.ok("null");
      else reply_value(call, answer.value());
    } else {
      auto text = json::checked_compact(Wire<typename IsResult<T>::error_type>::write(answer.error()));
      if (!text) return call.reply.fail(json_text("JSON error: " + text.error().message));
      call.reply.fail(std::move(text).value());
    }
  } else {
    reply_value(call, answer);
  }
}

template <class T>
TypeRef describe_reply(TypeCollection& types) {
  if constexpr (IsResult<T>::value) {
    using V = typename IsResult<T>::ok_type;
    TypeRef ok = TypeRef::of(TypeRef::Kind::Null);
    if constexpr (!std::is_same_v<V, pexa_core::Unit>) ok = Wire<V>::describe(types);
    return TypeRef::result(std::move(ok), Wire<typename IsResult<T>::error_type>::describe(types));
  } else {
    return Wire<T>::describe(types);
  }
}

template <auto F, class Keys>
struct Entry {
  using B = Body<decltype(F)>;
  using Args = typename B::Args;
  using Returned = typename B::Returned;
  using Answered = Answer<Returned>;
  static_assert(Keys::keys.size() == B::arity, "one key per argument of the body");

  static void describe(TypeCollection& types, CommandRecord& record) {
    describe_args(types, record, std::make_index_sequence<B::arity>{});
    if constexpr (!std::is_void_v<Answered>) record.reply = describe_reply<Answered>(types);
  }

  template <std::size_t... I>
  static void describe_args(TypeCollection& types, CommandRecord& record, std::index_sequence<I...>) {
    (record.args.emplace_back(camel_case(Keys::keys[I]), Wire<std::tuple_element_t<I, Args>>::describe(types)), ...);
  }

  static pexa_core::Result<Args, std::string> read(App& app, pexa_platform::Call& call, std::string_view name) {
    CallArgs in(call, app);
    return read_args<Args, Keys>(in, name, std::make_index_sequence<B::arity>{});
  }

  template <std::size_t... I>
  static Returned call_body(const Invoke& ctx, Args& args, std::index_sequence<I...>) {
    return F(ctx, std::move(std::get<I>(args))...);
  }

  // Runs a body that answers as it returns: its value is the reply ("null" for none).
  static void answer_now(const Invoke& ctx, const pexa_platform::Call& call, Args& args) {
    if constexpr (std::is_void_v<Returned>) {
      call_body(ctx, args, std::make_index_sequence<B::arity>{});
      call.reply.ok("null");
    } else {
      reply(call, call_body(ctx, args, std::make_index_sequence<B::arity>{}));
    }
  }

  static void run_now(App& app, pexa_platform::Call& call, std::string_view name) {
    auto args = read(app, call, name);
    if (!args) return call.reply.fail(json_text(args.error()));
    Invoke ctx{app, call.window};
    try {
      answer_now(ctx, call, args.value());
    } catch (...) {
      call.reply.fail(json_text(kBodyFailedText));
    }
  }

  static Task<void> run_async(App& app, pexa_platform::Call call, std::string name) {
    auto args = read(app, call, name);
    if (!args) {
      call.reply.fail(json_text(args.error()));
      co_return;
    }
    Invoke ctx{app, call.window};
    try {
      if constexpr (IsTask<Returned>::value) {
        // The body's task and its answer are named locals: GCC 12 can destroy a temporary of a
        // co_await expression twice.
        Returned body = call_body(ctx, args.value(), std::make_index_sequence<B::arity>{});
        if constexpr (std::is_void_v<Answered>) {
          co_await std::move(body);
          call.reply.ok("null");
        } else {
          Answered answer = co_await std::move(body);
          reply(call, std::move(answer));
        }
      } else {
        answer_now(ctx, call, args.value());
      }
    } catch (...) {
      call.reply.fail(json_text(kBodyFailedText));
    }
  }
};

template <Key... Keys>
struct KeyList {
  static constexpr std::array<std::string_view, sizeof...(Keys)> keys{Keys.view()...};
};

template <auto F, Key... Keys>
struct Declared {
  using E = Entry<F, KeyList<Keys...>>;
};

}  // namespace detail

// A command answered at once, on the main thread, before the next call is taken.
template <auto F, detail::Key... Keys>
constexpr Command at_once(std::string_view name, std::string_view doc) {
  using D = detail::Declared<F, Keys...>;
  static_assert(!detail::IsTask<typename D::E::Returned>::value, "an at-once body cannot await");
  return Command{name, doc, false, &D::E::describe,
                 // The name is passed through the call: the entry does not keep it.
                 [](App& app, pexa_platform::Call& call) { D::E::run_now(app, call, call.command); }, nullptr};
}

// A command whose body runs on the async runtime; the reply goes back when it ends.
template <auto F, detail::Key... Keys>
constexpr Command async(std::string_view name, std::string_view doc) {
  using D = detail::Declared<F, Keys...>;
  return Command{name, doc, true, &D::E::describe, nullptr, [](App& app, pexa_platform::Call call) -> Task<void> {
                   std::string name = call.command;
                   return D::E::run_async(app, std::move(call), std::move(name));
                 }};
}

}  // namespace pexa_desktop

#include "desktop/dispatch.hpp"

#include "core/crypto.hpp"

namespace pexa_desktop {

std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool raise = false;
  for (char c : snake) {
    if (c == '_') {
      raise = !out.empty();
      if (out.empty()) out += c;
      continue;
    }
    out += raise && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    raise = false;
  }
  return out;
}

std::string json_text(std::string_view text) {
  json::Ordered j = std::string(text);
  return json::compact(j);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string invalid_channel_text(std::string_view value) {
  return "invalid channel value `" + std::string(value) + "`, expected a string in the `" +
         std::string(kChannelPrefix) + "ID` format";
}

void wipe(json::Value& value) {
  pexa_core::crypto::wipe(value.string);
  pexa_core::crypto::wipe(value.raw);
  for (json::Value& item : value.items) wipe(item);
  for (auto& [name, member] : value.members) {
    pexa_core::crypto::wipe(name);
    wipe(member);
  }
}

CallArgs::~CallArgs() {
  wipe(payload);
  if (auto probe = on_release.load()) probe(*this);
}

CallArgs::CallArgs(pexa_platform::Call& c, App& a)
    : call(c), app(a), bytes(c.payload == pexa_platform::Call::Payload::Bytes) {
  if (!bytes && !c.body.empty()) {
    auto parsed = json::parse(c.body);
    if (parsed) {
      payload = std::move(parsed.value());
      // A short text is copied by the move, not handed over.
      wipe(parsed.value());
    } else {
      // A refusal's message may quote the text it stopped at.
      pexa_core::crypto::wipe(parsed.error().message);
    }
  }
  pexa_platform::wipe_body(c);
}

bool invoke_handler(App& app, pexa_platform::Call& call) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  if (!command->async) {
    command->run_now(app, call);
    return true;
  }
  app.runtime().spawn(command->run_async(app, std::move(call)));
  return true;
}

bool fenced(App& app, pexa_platform::Call& call) {
  bool handled = true;
  if (call.window == kPracticeLabel) call.reply.fail(json_text(kPracticeRefusal));
  else handled = invoke_handler(app, call);
  // Whatever became of the call, the shell's copy of its body is not kept.
  pexa_platform::wipe_body(call);
  return handled;
}

std::vector<CommandRecord> command_registry(TypeCollection& types) {
  std::vector<CommandRecord> records;
  for (const Command& c : command_table()) {
    CommandRecord r;
    r.name = c.name;
    r.doc = c.doc;
    r.async = c.async;
    c.describe(types, r);
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace pexa_desktop

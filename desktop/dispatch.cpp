#include "desktop/dispatch.hpp"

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

CallArgs call_args(App& app, const pexa_platform::Call& call) {
  CallArgs in{call, app, json::Value{}, call.payload == pexa_platform::Call::Payload::Bytes};
  if (!in.bytes && !call.body.empty()) {
    auto parsed = json::parse(call.body);
    if (parsed) in.payload = std::move(parsed).value();
  }
  return in;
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
  if (call.window == kPracticeLabel) {
    call.reply.fail(json_text(kPracticeRefusal));
    return true;
  }
  return invoke_handler(app, call);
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

#pragma once
// The road of one call: the practice window's refusal (`fenced`), then the dispatcher
// (`invoke_handler`), which finds the command by name and either answers it at once on the
// main thread or hands it to the async runtime.
#include <span>
#include <string_view>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/command.hpp"
#include "platform/shell.hpp"

namespace pexa_desktop {

inline constexpr std::string_view kPracticeLabel = "practice";
inline constexpr std::string_view kPracticeRefusal = "practice reaches no command";

// Every command, in the command table's order.
std::span<const Command> command_table();
// The command with exactly that name, or null. Allocates nothing.
const Command* find_command(std::string_view name);
// The records of every command, in table order, describing their types into `types`.
std::vector<CommandRecord> command_registry(TypeCollection& types);

// True when the name is a command's: the call was answered, or handed to a task that answers
// it. False leaves the call untouched.
bool invoke_handler(App& app, pexa_platform::Call& call);

// Refuses every call from the practice window; otherwise the dispatcher's answer.
bool fenced(App& app, pexa_platform::Call& call);

}  // namespace pexa_desktop

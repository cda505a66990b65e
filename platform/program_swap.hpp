#pragma once
// Putting a newer build of the program in place of the running one, and starting it again.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_platform {

// The file this process was started from, as it is named now.
std::optional<std::filesystem::path> running_program();

// Why a new build was not put in place.
enum class SwapFailure {
  NotWritable,     // the program's folder cannot be written (a packaged copy): nothing changed
  NotWritten,      // the new file could not be written and flushed: nothing changed
  WrongVersion,    // the new file did not run, or did not say `version`: nothing changed
  NotSwapped,      // keeping the old build or the final rename failed
};

// Writes `content` beside `program` as a new executable file (never over an existing one),
// flushed; runs it with "--version" and expects `version` as the first line it prints (within
// `patience`); keeps the old file as "<program>.previous" (a second name for the same file, so
// `program` never goes missing), then renames the new file over `program` and flushes the folder.
// On every failure the new file is removed and `program` is left as it was.
std::optional<SwapFailure> swap_program(const std::filesystem::path& program, std::string_view content,
                                        std::string_view version,
                                        std::chrono::milliseconds patience = std::chrono::seconds(10));

// Replaces this process's image with `program`, run without arguments. Returns only on failure.
void exec_program(const std::filesystem::path& program);

}  // namespace pexa_platform

#pragma once
// Durable appends to files of JSON lines.
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/io.hpp"

namespace pexa_platform {

// Appends `lines` (one or more complete lines, each ending with a line feed) to the file at
// `path`, creating the file when absent (its folder must exist), and flushes it to the disk.
//
// A last line left without its line feed by an append that stopped part-way is repaired first:
// when it holds exactly one whole JSON value (JSON white space around it allowed) it is kept and
// ended with a line feed; otherwise it is cut off. The new lines then follow in one write.
// When that write or its flush fails, the file is cut back to where the new lines began, so a
// failed append leaves none of its lines (the repair of a torn line stays).
//
// Takes no lock: the caller keeps other writers of the same file away for the duration.
IoStatus append_lines(const std::filesystem::path& path, std::string_view lines);
// The same, with the file's own judge of a torn last line: it is kept (and ended) only when
// `keeps_tail` answers true for it, else cut off.
IoStatus append_lines(const std::filesystem::path& path, std::string_view lines,
                      const std::function<bool(std::string_view)>& keeps_tail);
// The judge of a torn last line the first form uses: it holds exactly one whole JSON value.
bool holds_one_json_value(std::string_view tail);

}  // namespace pexa_platform

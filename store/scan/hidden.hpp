#pragma once
// "hidden.jsonl": every hide and unhide of a photo, one line each, keys in this order:
//   {"photo":…,"hidden":true|false,"at_ms":…}
// Readers also take the array form [photo, hidden, at_ms]. The journal folds by position: the
// last line about a photo says whether it is hidden, whatever the instants.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/io.hpp"
#include "store/scan/journal.hpp"

namespace pexa_store::scan {

struct HiddenLine {
  std::string photo;
  bool hidden = true;
  std::int64_t at_ms = 0;
  friend bool operator==(const HiddenLine&, const HiddenLine&) = default;
};

// The line, line feed included.
std::string hidden_line(const HiddenLine& line);
pexa_core::json::Read<HiddenLine> hidden_line_from(const pexa_core::json::Value& v);

// One press's lines: every photo, in ascending id order, with the same mark and instant.
std::vector<HiddenLine> hidden_lines(const std::set<std::string>& photos, bool hidden, std::int64_t at_ms);

// Appends the lines in the order given in one write. An empty batch still goes through the
// append: a missing journal is created and a torn last line repaired.
pexa_platform::IoStatus append_hidden(const std::filesystem::path& scan_dir, const std::vector<HiddenLine>& lines);

// Every line in file order, unfolded.
JournalRead<HiddenLine> read_hidden_lines(const std::filesystem::path& scan_dir);

// The photos hidden now, ascending by id.
pexa_core::Result<std::set<std::string>, JournalFault> read_hidden(const std::filesystem::path& scan_dir);

}  // namespace pexa_store::scan

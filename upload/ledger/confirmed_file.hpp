#pragma once
// "upload.confirmed.json" in a job's scan directory: what a press confirmed (the job, the pressed
// album scheme, every frame the upload sends with its format, album, passwords and place, the raw
// photos left out, the press number and the frames named by a full path). A run works from it.
// Written whole through a temporary sibling in pretty form; read strictly, then checked by the
// platform's rules for a confirmed plan. Both block: run them on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "platform/io.hpp"
#include "provider/confirm.hpp"

namespace pexa_upload::engine {

inline constexpr std::string_view kConfirmedName = "upload.confirmed.json";

struct ConfirmedPlan {
  std::filesystem::path folder;  // the source root
  pexa_provider::UploadPlan upload;
  std::optional<std::uint32_t> press;
  std::map<std::string, std::filesystem::path> paths;  // frames named by a full path
  friend bool operator==(const ConfirmedPlan&, const ConfirmedPlan&) = default;
};

// Writes the member "press" of an object being written: the number, or null.
void write_press(pexa_core::json::Ordered& object, std::optional<std::uint32_t> press);

// The file's bytes. Fails with std::errc::illegal_byte_sequence on a path that is not UTF-8.
pexa_platform::Io<std::string> confirmed_bytes(const ConfirmedPlan& plan);
// Creates the scan directory when missing, then replaces the file whole. What the bytes hold is
// kept for the next read of the file while it holds those very bytes (`read_confirmed` then takes
// it rather than walking them): a run reads the plan its press has just written.
pexa_platform::IoStatus write_confirmed(const std::filesystem::path& scan_dir, ConfirmedPlan plan);

// None for a missing, unreadable-as-JSON, misshapen or rule-breaking file (left as it is); the
// file system's failure for a file that exists but cannot be read. The bytes are read directly
// where they are in the form `confirmed_bytes` writes, else by the general reader, which alone
// decides what is refused.
std::optional<ConfirmedPlan> parse_confirmed(std::string_view bytes, const pexa_core::Upload& rules);
// The direct reader alone: the plan where the text is in the written form and the rules confirm
// it, else none. The general reader alone: through a value tree, whatever the form.
std::optional<ConfirmedPlan> read_written_confirmed(std::string_view bytes, const pexa_core::Upload& rules);
std::optional<ConfirmedPlan> parse_confirmed_generally(std::string_view bytes, const pexa_core::Upload& rules);
pexa_platform::Io<std::optional<ConfirmedPlan>> read_confirmed(const std::filesystem::path& scan_dir,
                                                               const pexa_core::Upload& rules);

}  // namespace pexa_upload::engine

#pragma once
// The names a frame is uploaded under, and how two names compare. A frame (its key: the path
// below its bound folder, "/" between folders) is sent as its file name, its base name (folder,
// "_", file) or a counter name (folder, "_", N, "_", file; N from 2). Names compare by their key
// only: Unicode-decomposed, fully case-folded, compatibility-decomposed, marks and
// default-ignorable code points dropped, so "Müller.JPG" and "muller.jpg" are one name. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pexa_upload::engine {

std::string name_key(std::string_view name);
// NUL, LF, CR, '"' and '\' become '_'.
std::string sanitize_name(std::string_view text);

struct SplitName {
  std::string file;
  std::optional<std::string> folder;  // none for an empty folder part or one beginning "@"
  friend bool operator==(const SplitName&, const SplitName&) = default;
};
SplitName split_frame_path(std::string_view frame_key);

// The rank-n name of the frame: 0 the file name, 1 the base name, n ≥ 2 the counter name.
std::string upload_name(const SplitName& name, std::uint32_t rank);

// The rank of the frame's name form that the listed key is, or none.
std::optional<std::uint32_t> match_upload_name(const SplitName& name, std::string_view listed_key);

// Whether a name as the platform lists it is one of the forms a planned name is uploaded under,
// and which: 0 the name itself, 1 the joined name, n >= 2 the numbered name; none otherwise. The
// planned name is split and cleaned, the listed one keyed, before they are compared.
std::optional<std::uint32_t> album_name_matches(std::string_view planned, std::string_view listed);

}  // namespace pexa_upload::engine

#pragma once
// The move commands: filing photos under a person, a group or nobody, confirming a photo under
// its person, and taking one press back. Each is checked against the matcher's filing of the
// moment and kept as decision lines; moves, confirmations and undos of every job run one at a
// time under the move lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "scan/moves.hpp"

namespace pexa_desktop::photos {

// Where the page files photos: a row of the names list or a group card, by the key it was handed.
struct MoveTargetDto {
  enum class Kind : std::uint8_t { Name, Group };
  Kind kind = Kind::Name;
  std::string key;
  static TypeRef describe(TypeCollection& types);
  static json::Read<MoveTargetDto> read(const json::Value& v);
};

struct PressDto {
  pexa_scan::moves::Press press;
  static TypeRef describe(TypeCollection& types);
  // {photo, atMs} (other members skipped) or [photo, atMs].
  static json::Read<PressDto> read(const json::Value& v);
};

struct Moved {
  pexa_scan::moves::Moved answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Moved& m) { return pexa_scan::moves::to_json(m.answer); }
};

struct Undone {
  pexa_scan::moves::Undone answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Undone& u) { return pexa_scan::moves::to_json(u.answer); }
};

Task<Moved> move_photos(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos,
                        std::optional<MoveTargetDto> to);
Task<Moved> confirm_photo(const Invoke& ctx, dto::JobKey job, std::string photo, std::string to);
Task<Undone> undo_move(const Invoke& ctx, dto::JobKey job, PressDto press);

}  // namespace pexa_desktop::photos

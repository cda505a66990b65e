#pragma once
// The two records a quick-look ask carries: what is asked of the preview (`Look`) and where
// the ask stands in the asking page's order (`LookAsk`), with their readers.
#include <array>
#include <cstdint>

#include "desktop/wire.hpp"

namespace pexa_desktop::quick_look {

enum class Look { Toggle, Follow, Close };

struct LookInfo {
  static constexpr std::string_view name = "Look";
  static constexpr std::string_view module = "pexa_desktop_lib::quick_look";
  static constexpr std::string_view doc = "What a press, a pick or a screen closing asks of the preview.";
  static constexpr std::array<EnumArm<Look>, 3> arms{{
      {Look::Toggle, "toggle", "A press: show the photos, or close the preview where it is up."},
      {Look::Follow, "follow", "The pick moved: show the new photos where the preview is up."},
      {Look::Close, "close", "The pick emptied, or the screen that raised it is going away."},
  }};
};

struct LookAsk {
  std::uint32_t page = 0;  // drawn once per load of the page
  std::uint32_t seq = 0;   // counted up from 1 per ask of that load
  friend bool operator==(const LookAsk&, const LookAsk&) = default;
};

// "toggle", "follow" or "close" exactly, or an object with exactly one of those names as its
// only member, whose value is null.
json::Read<Look> read_how(const json::Value& v);

// {page, seq} each once in any order (other members skipped), or [page, seq]; each an integer
// from 0 to 4294967295.
json::Read<LookAsk> read_asked(const json::Value& v);

}  // namespace pexa_desktop::quick_look

namespace pexa_desktop {
template <>
struct Wire<quick_look::Look> : StringEnumWire<quick_look::Look, quick_look::LookInfo> {
  static json::Read<quick_look::Look> read(const json::Value& v) { return quick_look::read_how(v); }
};
template <>
struct Wire<quick_look::LookAsk> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const quick_look::LookAsk& a);
  static json::Read<quick_look::LookAsk> read(const json::Value& v) { return quick_look::read_asked(v); }
};
}  // namespace pexa_desktop

#pragma once
// Quick look: the page's ask to preview the photos picked on a job's screen, follow a new pick or
// close. The photos are named by id and turned into their files here, so a page can preview
// nothing the operator did not hand to the scan. The ask is carried out on the main thread; this
// platform has no preview panel, so nothing is shown and "quick-look-shown" is never sent (the
// page opens its own viewer). With the ask come its two records: what is asked of the preview
// (`Look`) and where the ask stands in the asking page's order (`LookAsk`).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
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

// {page, seq} each once in any order (other members skipped), or [page, seq]; each an integer
// from 0 to 4294967295.
json::Read<LookAsk> read_asked(const json::Value& v);

// What the main thread is handed: the calling window, the files in the page's order, the index
// of the file to open at (0 where there is none to honour), and the ask as received.
struct Request {
  std::string window;
  std::vector<std::filesystem::path> files;
  std::size_t position = 0;
  Look how = Look::Close;
  LookAsk asked;
};

// The main-thread step: on this platform it shows nothing and lets the request go.
void look(Request request);

// Stands in for `look` where the application's state holds one (tests watch the requests).
struct LookStep {
  std::function<void(Request)> step;
};

// Resolves the files (none for "close", for nobody signed in, or while a folder of the job is
// being changed), hands the request to the main thread and answers null without waiting.
Task<void> quick_look(const Invoke& ctx, dto::JobKey job, std::vector<std::string> photos, std::optional<std::string> at,
                      Look how, LookAsk asked);

}  // namespace pexa_desktop::quick_look

namespace pexa_core::wire {
template <>
struct Wire<pexa_desktop::quick_look::Look> : StringEnumWire<pexa_desktop::quick_look::Look, pexa_desktop::quick_look::LookInfo> {};
template <>
struct Wire<pexa_desktop::quick_look::LookAsk> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_desktop::quick_look::LookAsk& a);
  static json::Read<pexa_desktop::quick_look::LookAsk> read(const json::Value& v) { return pexa_desktop::quick_look::read_asked(v); }
};
}  // namespace pexa_core::wire

#pragma once
// The page's symbols as the native side draws them: a data URL the page masks with, and its
// measurements; the page's symbol list read from the module text; and the script that hands
// every drawing to the practice window, which reaches no command.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/wire.hpp"

namespace pexa_desktop::symbol {

// The pixels the glyph's ink covers, first and last inclusive, from the image's top-left.
struct Ink {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Ink&, const Ink&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Ink& i);
};

struct Symbol {
  std::string url;
  std::uint32_t pixels_wide = 0;
  std::uint32_t pixels_high = 0;
  double pixel_scale = 1;
  Ink ink;
  friend bool operator==(const Symbol&, const Symbol&) = default;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Symbol& s);
};

// The name's drawing from the drawing table for text of `point_size` CSS pixels on a display of
// `scale` device pixels per CSS pixel: nothing for a name not in the table, a size outside
// 1..256 or a scale outside (0, 4]. Touches no state.
std::optional<Symbol> draw(std::string_view name, double point_size, double scale);

// The text of the page's symbol module (web/src/symbols.ts), as the program was built with it.
std::string_view module_text();

// The names of the list in the module text, in order, or the message saying what is wrong.
std::variant<std::vector<std::string>, std::string> parse_symbol_list(std::string_view module);

// "window.__PEXA_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: {...} };": every listed name
// drawn at 32 points and scale 2, keyed in byte order of the names.
std::string practice_symbols_script(std::string_view module = module_text());

// The command `system_symbol`: drawn on the main thread; null where no drawing can be made.
Task<std::optional<Symbol>> system_symbol(const Invoke& ctx, std::string name, double point_size,
                                          std::uint16_t weight, double scale);

}  // namespace pexa_desktop::symbol

#include "desktop/symbol.hpp"

#include <cmath>
#include <map>

#include "core/text.hpp"
#include "desktop/on_main.hpp"
#include "desktop/windows_symbols.hpp"

namespace pexa_desktop::symbol {

TypeRef Ink::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::symbol", "Ink", "Where a symbol's ink lies inside its image, in pixels.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::uint32_t>(types, "left", "The first column inked."));
                          t.fields.push_back(field<std::uint32_t>(types, "top", "The first row inked."));
                          t.fields.push_back(field<std::uint32_t>(types, "right", "The last column inked."));
                          t.fields.push_back(field<std::uint32_t>(types, "bottom", "The last row inked."));
                        });
}

json::Ordered Ink::write(const Ink& i) {
  json::Ordered j = json::Ordered::object();
  j["left"] = i.left;
  j["top"] = i.top;
  j["right"] = i.right;
  j["bottom"] = i.bottom;
  return j;
}

TypeRef Symbol::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::symbol", "Symbol", "One symbol, drawn for one box on one display.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::string>(types, "url", "A data URL the page masks with."));
                          t.fields.push_back(field<std::uint32_t>(types, "pixelsWide", "The image's width in device pixels."));
                          t.fields.push_back(field<std::uint32_t>(types, "pixelsHigh", "The image's height in device pixels."));
                          t.fields.push_back(field<double>(types, "pixelScale", "Device pixels per CSS pixel in this image."));
                          t.fields.push_back(field<Ink>(types, "ink", "Where the glyph's ink lies inside the image."));
                        });
}

json::Ordered Symbol::write(const Symbol& s) {
  json::Ordered j = json::Ordered::object();
  j["url"] = s.url;
  j["pixelsWide"] = s.pixels_wide;
  j["pixelsHigh"] = s.pixels_high;
  j["pixelScale"] = s.pixel_scale;
  j["ink"] = Ink::write(s.ink);
  return j;
}

std::variant<std::vector<std::string>, std::string> parse_symbol_list(std::string_view module) {
  constexpr std::string_view kOpen = "export const SYMBOLS = [";
  constexpr std::string_view kClose = "] as const";
  std::size_t open = module.find(kOpen);
  if (open == std::string_view::npos) return std::string("no `export const SYMBOLS = [`");
  std::size_t line_end = module.find('\n', open);
  if (line_end == std::string_view::npos) return std::string("the list has no lines");
  std::string_view rest = module.substr(line_end + 1);
  std::size_t close = rest.find(kClose);
  if (close == std::string_view::npos) return std::string("no `] as const`");
  std::string_view list = rest.substr(0, close);
  std::vector<std::string> names;
  while (!list.empty()) {
    std::size_t lf = list.find('\n');
    std::string_view line = list.substr(0, lf);
    list = lf == std::string_view::npos ? std::string_view{} : list.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = pexa_core::text::trim_white_space(line);
    if (line.empty() || line.starts_with("//")) continue;
    std::string_view name = line.size() >= 4 ? line.substr(1, line.size() - 3) : std::string_view{};
    if (line.size() < 4 || line.front() != '"' || !line.ends_with("\",") || name.find('"') != std::string_view::npos)
      return "a line that is not `\"name\",`: " + std::string(line);
    names.emplace_back(name);
  }
  if (names.empty()) return std::string("the list is empty");
  return names;
}

std::string practice_symbols_script(std::string_view module) {
  auto parsed = parse_symbol_list(module);
  std::map<std::string, Symbol> drawn;  // byte order; a later drawing of a name replaces it
  if (auto* names = std::get_if<std::vector<std::string>>(&parsed)) {
    for (const std::string& name : *names)
      if (auto s = draw(name, 32, 2)) drawn.insert_or_assign(name, std::move(*s));
  }
  json::Ordered object = json::Ordered::object();
  for (const auto& [name, s] : drawn) object[name] = Symbol::write(s);
  return "window.__PEXA_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: " + json::compact(object) + " };";
}

Task<std::optional<Symbol>> system_symbol(const Invoke& ctx, std::string name, double point_size, std::uint16_t weight,
                                          double scale) {
  (void)weight;  // the drawings have one weight
  std::function<std::optional<Symbol>()> drawing = [name, point_size, scale] {
    return draw(name, point_size, scale);
  };
  std::optional<Symbol> drawn = co_await on_main(ctx.app.shell(), std::move(drawing), std::optional<Symbol>{});
  co_return drawn;
}

std::optional<Symbol> draw(std::string_view name, double point_size, double scale) {
  if (!(point_size >= 1 && point_size <= 256) || !(scale > 0 && scale <= 4)) return std::nullopt;
  const windows_symbols::Row* row = nullptr;
  for (const windows_symbols::Row& r : windows_symbols::TABLE)
    if (r.name == name) row = &r;
  if (!row) return std::nullopt;
  double side = std::round(point_size * 1.2 * scale);
  auto n = static_cast<std::uint32_t>(std::max(1.0, side));
  std::string url = "data:image/svg+xml,";
  url.reserve(url.size() + row->document.size() * 3);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : row->document) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (unreserved || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return Symbol{std::move(url), n, n, scale, Ink{0, 0, n - 1, n - 1}};
}

}  // namespace pexa_desktop::symbol

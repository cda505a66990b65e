#include "core/colour.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pexa_core::colour {

using wire::describe_named;
using wire::field;
using wire::NamedType;
using wire::TypeCollection;
using wire::TypeRef;

namespace {

constexpr std::string_view kModule = "pexa_desktop_lib::appearance";

double linear(std::uint8_t c) {
  double s = c / 255.0;
  return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

std::uint8_t step(std::uint8_t from, std::uint8_t to, int k) {
  return static_cast<std::uint8_t>(from + (k * 5 * (int(to) - int(from))) / 100);
}

Swatch swatch(Rgb base, Rgb highlight) {
  return {text_of(base), ink_on(base), text_of(base), ink_on(base), text_of(highlight)};
}

}  // namespace

std::string text_of(Rgb c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
  return out;
}

double luminance(Rgb c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrast(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string ink_on(Rgb base) { return luminance(base) <= kDarkBase ? "#ffffff" : "#000000"; }

Rgb readable(Rgb ink, Rgb base, const std::vector<Rgb>& candidates, Rgb fallback) {
  if (contrast(ink, base) >= kReadable) return base;
  for (Rgb c : candidates)
    if (contrast(ink, c) >= kReadable) return c;
  for (int k = 1; k <= 19; ++k) {
    Rgb blend{step(base.r, fallback.r, k), step(base.g, fallback.g, k), step(base.b, fallback.b, k)};
    if (contrast(ink, blend) >= kReadable) return blend;
  }
  return fallback;
}

Emphases emphases(Rgb accent, Rgb ink, const std::vector<Rgb>& candidates, Rgb fallback) {
  return {swatch(accent, readable(ink, accent, candidates, fallback)),
          swatch(kUnemphasized, readable(ink, kUnemphasized, {}, fallback))};
}

SystemColors from_accent(Rgb accent) {
  return {emphases(accent, kLightInk, {}, kLightFallback), emphases(accent, kDarkInk, {}, kDarkFallback)};
}

TypeRef Swatch::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Swatch", "One appearance's colours under one emphasis, as \"#rrggbb\".",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::string>(types, "accent", "What a chosen control is filled with."));
                          t.fields.push_back(field<std::string>(types, "accentInk", "The ink on the accent."));
                          t.fields.push_back(field<std::string>(types, "selection", "What a selected row is washed with."));
                          t.fields.push_back(field<std::string>(types, "selectionInk", "The ink on that wash."));
                          t.fields.push_back(field<std::string>(types, "textHighlight", "What selected text is washed with."));
                        });
}

json::Ordered Swatch::write(const Swatch& s) {
  json::Ordered j = json::Ordered::object();
  j["accent"] = s.accent;
  j["accentInk"] = s.accent_ink;
  j["selection"] = s.selection;
  j["selectionInk"] = s.selection_ink;
  j["textHighlight"] = s.text_highlight;
  return j;
}

TypeRef Emphases::describe(TypeCollection& types) {
  return describe_named(types, kModule, "Emphases", "One appearance's colours, with the window in front and without.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<Swatch>(types, "key", "While the window is in front."));
                          t.fields.push_back(field<Swatch>(types, "unemphasized", "While it is not."));
                        });
}

json::Ordered Emphases::write(const Emphases& e) {
  json::Ordered j = json::Ordered::object();
  j["key"] = Swatch::write(e.key);
  j["unemphasized"] = Swatch::write(e.unemphasized);
  return j;
}

TypeRef SystemColors::describe(TypeCollection& types) {
  return describe_named(types, kModule, "SystemColors", "The system's colours under each appearance.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<Emphases>(types, "light", "The light appearance."));
                          t.fields.push_back(field<Emphases>(types, "dark", "The dark appearance."));
                        });
}

json::Ordered SystemColors::write(const SystemColors& c) {
  json::Ordered j = json::Ordered::object();
  j["light"] = Emphases::write(c.light);
  j["dark"] = Emphases::write(c.dark);
  return j;
}

}  // namespace pexa_core::colour

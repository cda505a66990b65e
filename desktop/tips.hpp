#pragma once
// Which tips are done with, and whether tips are shown, as the page is told.
#include <array>
#include <vector>

#include "desktop/wire.hpp"

namespace pexa_desktop::tips {

enum class Tip { Folder, Matched, Attention, Correction, Finish };

struct TipInfo {
  static constexpr std::string_view name = "Tip";
  static constexpr std::string_view module = "pexa_desktop_lib::tips";
  static constexpr std::string_view doc = "One of the tips the screens show once.";
  static constexpr std::array<EnumArm<Tip>, 5> arms{{
      {Tip::Folder, "folder", ""},
      {Tip::Matched, "matched", ""},
      {Tip::Attention, "attention", ""},
      {Tip::Correction, "correction", ""},
      {Tip::Finish, "finish", ""},
  }};
};

struct Kept {
  bool hidden = false;       // Show Tips is off
  std::vector<Tip> retired;  // every tip dismissed or acted on

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Kept& k);
};

}  // namespace pexa_desktop::tips

namespace pexa_desktop {
template <>
struct Wire<tips::Tip> : StringEnumWire<tips::Tip, tips::TipInfo> {};

inline TypeRef tips::Kept::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::tips", "Kept", "Which tips are done with, and whether tips are shown.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<bool>(types, "hidden", "Show Tips is off."));
                          t.fields.push_back(field<std::vector<Tip>>(types, "retired", "Every tip dismissed or acted on."));
                        });
}

inline json::Ordered tips::Kept::write(const Kept& k) {
  json::Ordered j = json::Ordered::object();
  j["hidden"] = k.hidden;
  j["retired"] = Wire<std::vector<Tip>>::write(k.retired);
  return j;
}
}  // namespace pexa_desktop

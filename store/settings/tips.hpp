#pragma once
// Which tips are done with, and whether tips are shown, as the page is told.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/typedesc.hpp"
#include "core/wire.hpp"

namespace pexa_store::settings::tips {

namespace json = pexa_core::json;
using pexa_core::wire::describe_named;
using pexa_core::wire::EnumArm;
using pexa_core::wire::field;
using pexa_core::wire::NamedType;
using pexa_core::wire::TypeCollection;
using pexa_core::wire::TypeRef;
using pexa_core::wire::Wire;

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

  friend bool operator==(const Kept&, const Kept&) = default;

  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Kept& k);
};

// The setting is kept in the file "Tips" in the application-data folder as the record's
// compact JSON ({"hidden":false,"retired":["folder","attention"]}); no file is the default.
inline constexpr std::string_view kFileName = "Tips";

// The record as the file holds it: an object with "hidden" and "retired" in either order
// (other members skipped), or the two as a two-element array. The retired tips come out in
// arm order, each once. Nothing when the text does not read so.
std::optional<Kept> parse(std::string_view text);

// The record with the tip among the retired, in arm order.
Kept with_retired(Kept kept, Tip tip);

// What the folder's file holds; the default record when it is missing, unreadable or does
// not read as a record.
Kept kept(const std::filesystem::path& folder);

// Replaces the file with the record (atomically, making the folder when missing). Answers
// whether it was written.
bool write(const std::filesystem::path& folder, const Kept& kept);

// Show Tips: sets `hidden` to the opposite of `shown` and writes; the new record, or nothing
// when the write failed.
std::optional<Kept> set_shown(const std::filesystem::path& folder, bool shown);

// Reset Tips: removes the file; the default record, or nothing when the file is still there.
std::optional<Kept> reset(const std::filesystem::path& folder);

// Retires the tip and answers what is kept now. A failed write is dropped: the answer is what
// the file still holds with the tip added. No folder: the default record with the tip, and
// nothing written.
Kept retire(const std::optional<std::filesystem::path>& folder, Tip tip);

}  // namespace pexa_store::settings::tips

namespace pexa_core::wire {
template <>
struct Wire<pexa_store::settings::tips::Tip>
    : StringEnumWire<pexa_store::settings::tips::Tip, pexa_store::settings::tips::TipInfo> {};
}  // namespace pexa_core::wire

namespace pexa_store::settings::tips {

inline TypeRef Kept::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::tips", "Kept", "Which tips are done with, and whether tips are shown.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<bool>(types, "hidden", "Show Tips is off."));
                          t.fields.push_back(field<std::vector<Tip>>(types, "retired", "Every tip dismissed or acted on."));
                        });
}

inline json::Ordered Kept::write(const Kept& k) {
  json::Ordered j = json::Ordered::object();
  j["hidden"] = k.hidden;
  j["retired"] = Wire<std::vector<Tip>>::write(k.retired);
  return j;
}

}  // namespace pexa_store::settings::tips

#include "scan/tag_read.hpp"

#include <algorithm>

namespace pexa_scan::tag {

namespace {

namespace carried = pexa_embed::carried;
namespace header = pexa_photo::header;
using pexa_core::photo::TagState;

// The raw TIFF fields laid end to end, each a place of its own, read as an IFD's places are.
Carried carried_by_fields(const header::CodeFields& fields, std::string_view prefix) {
  std::string buffer;
  pexa_embed::ifd0::Places places;
  const auto place = [&](const header::RawField& f) {
    pexa_embed::ifd0::ValuePlace p;
    p.start = buffer.size();
    buffer += f.bytes;
    p.end = buffer.size();
    p.bytes = f.bytes;
    p.type = f.type;
    p.little = f.little;
    return p;
  };
  if (fields.copyright) places.copyright = place(*fields.copyright);
  if (fields.user_comment) places.user_comment = place(*fields.user_comment);
  for (const auto& f : fields.tag_2043) places.tag_2043.push_back(place(f));
  return carried::collect(places, buffer, {}, prefix);
}

}  // namespace

pexa_core::photo::Against against_of(const pexa_core::Against& a) {
  return {a.codes, a.roster, a.codes_at_ms, a.roster_at_ms};
}

std::optional<std::vector<std::int64_t>> subjects_named(const TagContext& ctx, const Carried& c) {
  if (!ctx.codes || c.kind != Carried::Kind::Codes) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const auto& code : c.codes) {
    const auto* owner = ctx.codes->find(code);
    if (!owner || owner->kind != pexa_core::CodeOwner::Kind::Subject) return std::nullopt;
    ids.push_back(owner->id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

TagState resolve(const TagContext& ctx, const Carried& c) {
  switch (c.kind) {
    case Carried::Kind::Unreadable: return TagState::Unreadable{};
    case Carried::Kind::Nothing: return TagState::Untagged{};
    case Carried::Kind::Codes:
    case Carried::Kind::AnotherCode: break;
  }
  if (!ctx.codes) return TagState::Unresolved{};
  const auto against = against_of(ctx.codes->against);
  if (auto ids = subjects_named(ctx, c)) return TagState::Subjects{std::move(*ids), against};
  return TagState::Unknown{against};
}

Carried carried_by_header(const header::HeaderRead& h, std::string_view prefix) {
  return std::visit(
      [&](const auto& arm) -> Carried {
        using T = std::decay_t<decltype(arm)>;
        if constexpr (std::is_same_v<T, header::Jpeg>) return carried::read_jpeg(arm.bytes, prefix);
        else if constexpr (std::is_same_v<T, header::Png>) return carried::carried_by(arm.bytes, prefix);
        else if constexpr (std::is_same_v<T, header::Tiff>) {
          if (!arm.fields) return {};
          return carried_by_fields(*arm.fields, prefix);
        } else return {Carried::Kind::Unreadable, {}};
      },
      h.arm);
}

}  // namespace pexa_scan::tag

// The direct reader of a photo index row: walks the line as `serialize_row` writes it and builds
// the row without a value tree; and the writer of that line, also without one. It only ever accepts; the moment the text leaves the written form
// (another member order, white space, an escape, a number written otherwise, a value out of its
// range, an arm it does not know) it answers none and the general reader takes the line.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/json_text.hpp"
#include "core/overloaded.hpp"
#include "store/scan/direct_cursor.hpp"
#include "store/scan/photo_row.hpp"

namespace pexa_store::scan {

namespace photo = pexa_core::photo;

namespace {

using direct::Cursor;
using direct::stamp;

constexpr std::string_view kWhys[] = {"no-exif", "no-date-time-original", "undecodable-stamp", "container", "io",
                                      "would-not-decode", "cut-short"};
constexpr std::string_view kThumbFrom[] = {"header", "full-decode"};

template <std::size_t N>
auto in(const std::string_view (&names)[N]) {
  return [&names](std::size_t i) { return names[i]; };
}

bool meta(Cursor& c, MetaResult& out) {
  if (c.take("{\"Ok\":{\"model\":")) {
    PhotoMeta m;
    std::uint64_t orientation = 0;
    if (!c.text(m.model) || !c.take(",\"body\":") || !c.text(m.body) || !c.take(",\"shot_at_ms\":") ||
        !c.i64(m.shot_at_ms) || !c.take(",\"subsecond\":")) {
      return false;
    }
    if (c.take("true")) {
      m.subsecond = true;
    } else if (!c.take("false")) {
      return false;
    }
    if (!c.take(",\"orientation\":") || !c.u64_at_most(orientation, 255) || !c.take(",\"width\":") ||
        !c.u32_or_null(m.width) || !c.take(",\"height\":") || !c.u32_or_null(m.height) || !c.take("}}")) {
      return false;
    }
    m.orientation = static_cast<std::uint8_t>(orientation);
    out = MetaResult(std::move(m));
    return true;
  }
  std::size_t why = 0;
  if (!c.take("{\"Err\":{\"why\":") || !c.name_of(std::size(kWhys), in(kWhys), why)) return false;
  Unreadable u{static_cast<Unreadable::Why>(why), {}};
  if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) {
    if (!c.take(",\"detail\":") || !c.text(u.detail)) return false;
  }
  if (!c.take("}}")) return false;
  out = MetaResult(pexa_core::err(std::move(u)));
  return true;
}

bool thumb(Cursor& c, ThumbState& out) {
  if (!c.take("{\"thumb\":\"")) return false;
  if (c.take("pending\"}")) {
    out = ThumbState::Pending{};
    return true;
  }
  if (c.take("made\",\"from\":")) {
    std::size_t from = 0;
    if (!c.name_of(std::size(kThumbFrom), in(kThumbFrom), from) || !c.take("}")) return false;
    out = ThumbState::Made{static_cast<photo::ThumbFrom>(from)};
    return true;
  }
  ThumbState::Failed failed;
  if (!c.take("failed\",\"why\":") || !c.text(failed.why) || !c.take("}")) return false;
  out = std::move(failed);
  return true;
}

bool rung(Cursor& c, photo::Rung& out) {
  std::size_t i = 0;
  if (!c.name_of(3, [](std::size_t k) { return photo::rung_name(static_cast<photo::Rung>(k)); }, i)) return false;
  out = static_cast<photo::Rung>(i);
  return true;
}

bool code(Cursor& c, CodeState& out) {
  if (!c.take("{\"code\":\"")) return false;
  if (c.take("not-a-candidate\"}")) {
    out = CodeState::NotACandidate{};
    return true;
  }
  if (c.take("pending\"}")) {
    out = CodeState::Pending{};
    return true;
  }
  if (c.take("decoded\",\"epoch_ms\":")) {
    CodeState::Decoded d;
    if (!c.i64(d.epoch_ms) || !c.take(",\"session\":") || !c.text(d.session) || !c.take(",\"rung\":") ||
        !rung(c, d.rung) || !c.take("}")) {
      return false;
    }
    out = std::move(d);
    return true;
  }
  CodeState::None none;
  if (!c.take("none\",\"rung\":") || !rung(c, none.rung) || !c.take("}")) return false;
  out = none;
  return true;
}

bool against(Cursor& c, photo::Against& out) {
  if (!c.take("{\"codes\":") || !c.u64(out.codes) || !c.take(",\"roster\":") || !c.u64(out.roster)) return false;
  std::int64_t at = 0;
  if (c.take(",\"codes_at_ms\":")) {
    if (!c.i64(at)) return false;
    out.codes_at_ms = at;
  }
  if (c.take(",\"roster_at_ms\":")) {
    if (!c.i64(at)) return false;
    out.roster_at_ms = at;
  }
  return c.take("}");
}

bool tag(Cursor& c, TagState& out) {
  if (!c.take("{\"is\":\"")) return false;
  if (c.take("untagged\"}")) {
    out = TagState::Untagged{};
    return true;
  }
  if (c.take("unresolved\"}")) {
    out = TagState::Unresolved{};
    return true;
  }
  if (c.take("unreadable\"}")) {
    out = TagState::Unreadable{};
    return true;
  }
  if (c.take("subjects\",\"subjects\":[")) {
    TagState::Subjects s;
    if (!c.take("]")) {
      do {
        std::int64_t id = 0;
        if (!c.i64(id)) return false;
        s.subjects.push_back(id);
      } while (c.take(","));
      if (!c.take("]")) return false;
    }
    if (!c.take(",\"against\":") || !against(c, s.against) || !c.take("}")) return false;
    out = std::move(s);
    return true;
  }
  TagState::Unknown u;
  if (!c.take("unknown\",\"against\":") || !against(c, u.against) || !c.take("}")) return false;
  out = u;
  return true;
}

}  // namespace

namespace {

// The row's line member by member, as the value tree's compact form writes it, with no tree built:
// a day's index is written whole at every scan's end, tens of thousands of rows.
void write_meta(std::string& out, const MetaResult& meta) {
  namespace text = pexa_core::json_text;
  if (meta.ok()) {
    const PhotoMeta& m = meta.value();
    out += "{\"Ok\":{\"model\":";
    text::string(out, m.model);
    out += ",\"body\":";
    text::string(out, m.body);
    text::key(out, "shot_at_ms");
    text::integer(out, m.shot_at_ms);
    text::key(out, "subsecond");
    text::flag(out, m.subsecond);
    text::key(out, "orientation");
    text::integer(out, m.orientation);
    const auto nullable = [&out](std::string_view name, const std::optional<std::uint32_t>& n) {
      text::key(out, name);
      if (n) text::integer(out, *n);
      else out += "null";
    };
    nullable("width", m.width);
    nullable("height", m.height);
    out += "}}";
    return;
  }
  const Unreadable& u = meta.error();
  out += "{\"Err\":";
  text::open(out, "why");
  text::string(out, kWhys[static_cast<std::size_t>(u.why)]);
  if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) {
    text::key(out, "detail");
    text::string(out, u.detail);
  }
  out += "}}";
}

void write_against(std::string& out, const photo::Against& a) {
  namespace text = pexa_core::json_text;
  text::open(out, "codes");
  text::integer(out, a.codes);
  text::key(out, "roster");
  text::integer(out, a.roster);
  if (a.codes_at_ms) {
    text::key(out, "codes_at_ms");
    text::integer(out, *a.codes_at_ms);
  }
  if (a.roster_at_ms) {
    text::key(out, "roster_at_ms");
    text::integer(out, *a.roster_at_ms);
  }
  out += '}';
}

void write_line(std::string& out, const PhotoRow& row) {
  namespace text = pexa_core::json_text;
  using pexa_core::Overloaded;
  out += '{';
  if (row.physical_id) {
    out += "\"physical_id\":";
    text::string(out, *row.physical_id);
    out += ',';
  }
  out += "\"id\":";
  text::string(out, row.id);
  text::key(out, "size");
  text::integer(out, row.size);
  text::key(out, "mtime_ms");
  text::integer(out, row.mtime_ms);
  if (row.stamp) {
    text::key(out, "stamp");
    photo::write_json(out, *row.stamp);
  }
  text::key(out, "container");
  text::string(out, photo::container_name(row.container));
  text::key(out, "meta");
  write_meta(out, row.meta);
  text::key(out, "thumb");
  std::visit(Overloaded{
                 [&](const ThumbState::Pending&) { text::open_tagged(out, "thumb", "pending"); },
                 [&](const ThumbState::Made& m) {
                   text::open_tagged(out, "thumb", "made");
                   text::key(out, "from");
                   text::string(out, kThumbFrom[static_cast<std::size_t>(m.from)]);
                 },
                 [&](const ThumbState::Failed& f) {
                   text::open_tagged(out, "thumb", "failed");
                   text::key(out, "why");
                   text::string(out, f.why);
                 },
             },
             row.thumb.arm);
  out += '}';
  text::key(out, "code");
  std::visit(Overloaded{
                 [&](const CodeState::NotACandidate&) { text::open_tagged(out, "code", "not-a-candidate"); },
                 [&](const CodeState::Pending&) { text::open_tagged(out, "code", "pending"); },
                 [&](const CodeState::Decoded& d) {
                   text::open_tagged(out, "code", "decoded");
                   text::key(out, "epoch_ms");
                   text::integer(out, d.epoch_ms);
                   text::key(out, "session");
                   text::string(out, d.session);
                   text::key(out, "rung");
                   text::string(out, photo::rung_name(d.rung));
                 },
                 [&](const CodeState::None& n) {
                   text::open_tagged(out, "code", "none");
                   text::key(out, "rung");
                   text::string(out, photo::rung_name(n.rung));
                 },
             },
             row.code.arm);
  out += '}';
  if (!row.tag.is<TagState::NotRead>()) {
    text::key(out, "tag");
    std::visit(Overloaded{
                   [&](const TagState::NotRead&) { text::open_tagged(out, "is", "not-read"); },
                   [&](const TagState::Untagged&) { text::open_tagged(out, "is", "untagged"); },
                   [&](const TagState::Subjects& s) {
                     text::open_tagged(out, "is", "subjects");
                     text::key(out, "subjects");
                     out += '[';
                     for (std::size_t i = 0; i < s.subjects.size(); ++i) {
                       if (i) out += ',';
                       text::integer(out, s.subjects[i]);
                     }
                     out += ']';
                     text::key(out, "against");
                     write_against(out, s.against);
                   },
                   [&](const TagState::Unknown& u) {
                     text::open_tagged(out, "is", "unknown");
                     text::key(out, "against");
                     write_against(out, u.against);
                   },
                   [&](const TagState::Unresolved&) { text::open_tagged(out, "is", "unresolved"); },
                   [&](const TagState::Unreadable&) { text::open_tagged(out, "is", "unreadable"); },
               },
               row.tag.arm);
    out += '}';
  }
  text::key(out, "read_by");
  text::integer(out, row.read_by);
  out += '}';
}

}  // namespace

pexa_core::json::Read<std::string> serialize_row(const PhotoRow& row) {
  std::string line;
  write_line(line, row);
  // The tree refuses a text that is not UTF-8, and writes every other as the line above has it: a
  // line with any byte beyond ASCII is left to the tree, which answers it as it always has.
  if (std::ranges::all_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return line;
  return serialize_row_general(row);
}

std::optional<PhotoRow> read_written_row(std::string_view line) {
  Cursor c(line);
  PhotoRow row;
  if (!c.take("{\"")) return std::nullopt;
  if (c.take("physical_id\":")) {
    std::string physical;
    if (!c.text(physical) || !c.take(",\"")) return std::nullopt;
    row.physical_id = std::move(physical);
  }
  if (!c.take("id\":") || !c.text(row.id) || !c.take(",\"size\":") || !c.u64(row.size) ||
      !c.take(",\"mtime_ms\":") || !c.i64(row.mtime_ms)) {
    return std::nullopt;
  }
  if (c.take(",\"stamp\":")) {
    FileStamp s;
    if (!stamp(c, s)) return std::nullopt;
    row.stamp = s;
  }
  std::size_t container = 0;
  if (!c.take(",\"container\":") || !c.name_of(4, [](std::size_t k) { return photo::container_name(static_cast<Container>(k)); }, container) || !c.take(",\"meta\":") ||
      !meta(c, row.meta) || !c.take(",\"thumb\":") || !thumb(c, row.thumb) || !c.take(",\"code\":") ||
      !code(c, row.code)) {
    return std::nullopt;
  }
  row.container = static_cast<Container>(container);
  if (c.take(",\"tag\":") && !tag(c, row.tag)) return std::nullopt;
  if (!c.take(",\"read_by\":") || !c.u32(row.read_by) || !c.take("}") || !c.done()) return std::nullopt;
  return row;
}

pexa_core::json::Read<PhotoRow> read_row(std::string_view line) {
  if (auto row = read_written_row(line)) return std::move(*row);
  return deserialize_row(line);
}

}  // namespace pexa_store::scan

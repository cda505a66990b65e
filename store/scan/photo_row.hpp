#pragma once
// One row of a job's photo index ("photos.jsonl"): what the scan read from one photo file. Written
// as one compact JSON object, members in this order (physical_id, stamp and tag only when present):
//   "physical_id", "id", "size", "mtime_ms", "stamp", "container", "meta": {"Ok":…}|{"Err":…},
//   "thumb", "code", "tag", "read_by"
// Readers take the members in any order and ignore unknown ones; "physical_id" null reads as none,
// a missing "tag" as not-read and a missing "read_by" as 0. The array form (the members' values in
// order, "tag" and "read_by" optional at the end) reads too.
//
// Reading a row goes first through a direct reader of the written form (members in the writer's
// order, no white space, no escapes in texts); any line it does not recognise is read by the
// general reader, so that what is refused, and how, is always the general reader's answer.
#include <cstdint>
#include <optional>
#include <string>

#include "core/code_state.hpp"
#include "core/file_stamp.hpp"
#include "core/json.hpp"
#include "core/photo.hpp"
#include "core/tag_state.hpp"
#include "core/thumb_state.hpp"

namespace pexa_store::scan {

using pexa_core::photo::CodeState;
using pexa_core::photo::Container;
using pexa_core::photo::FileStamp;
using pexa_core::photo::MetaResult;
using pexa_core::photo::PhotoMeta;
using pexa_core::photo::TagState;
using pexa_core::photo::ThumbState;
using pexa_core::photo::Unreadable;

struct PhotoRow {
  // The physical file the row stands for, where its id differs from the photo's.
  std::optional<std::string> physical_id;
  std::string id;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  std::optional<FileStamp> stamp;
  Container container = Container::Jpeg;
  MetaResult meta = pexa_core::err(Unreadable::no_exif());
  ThumbState thumb;
  CodeState code;
  TagState tag;
  // Which reading produced the row; the reading pass writes 2.
  std::uint32_t read_by = 0;

  friend bool operator==(const PhotoRow& a, const PhotoRow& b);
};

// The row's line, without its line feed; refused when a text in it is not valid UTF-8.
pexa_core::json::Read<std::string> serialize_row(const PhotoRow& row);
// The same line made through the general JSON value tree; `serialize_row` answers exactly as it.
pexa_core::json::Read<std::string> serialize_row_general(const PhotoRow& row);
pexa_core::json::Read<PhotoRow> row_from(const pexa_core::json::Value& v);
// The general reader: the JSON text, then `row_from`.
pexa_core::json::Read<PhotoRow> deserialize_row(std::string_view line);
// The direct reader alone: the row where the line is in the written form (and reads), else none.
std::optional<PhotoRow> read_written_row(std::string_view line);
// The direct reader, falling back to the general one; answers exactly as `deserialize_row`.
pexa_core::json::Read<PhotoRow> read_row(std::string_view line);

}  // namespace pexa_store::scan

#include "store/scan/photo_row.hpp"

namespace pexa_store::scan {

namespace json = pexa_core::json;
namespace photo = pexa_core::photo;

namespace {

json::Read<MetaResult> meta_from(const json::Value& v) {
  if (!v.is_object()) return pexa_core::err(json::invalid_type(v, "enum Result"));
  if (v.members.size() != 1) return pexa_core::err(json::invalid_value(v, "map with a single key"));
  const auto& [name, inner] = v.members[0];
  if (name == "Ok") {
    auto m = photo::photo_meta_from(inner);
    if (!m) return pexa_core::err(std::move(m).error());
    return MetaResult(std::move(m).value());
  }
  if (name == "Err") {
    auto u = photo::unreadable_from(inner);
    if (!u) return pexa_core::err(std::move(u).error());
    return MetaResult(pexa_core::err(std::move(u).value()));
  }
  return pexa_core::err(json::unknown_variant(name, {"Ok", "Err"}, v));
}

bool same_meta(const MetaResult& a, const MetaResult& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? a.value() == b.value() : a.error() == b.error();
}

}  // namespace

bool operator==(const PhotoRow& a, const PhotoRow& b) {
  return a.physical_id == b.physical_id && a.id == b.id && a.size == b.size && a.mtime_ms == b.mtime_ms &&
         a.stamp == b.stamp && a.container == b.container && same_meta(a.meta, b.meta) && a.thumb == b.thumb &&
         a.code == b.code && a.tag == b.tag && a.read_by == b.read_by;
}

json::Read<std::string> serialize_row_general(const PhotoRow& row) {
  json::Ordered o = json::Ordered::object();
  if (row.physical_id) o["physical_id"] = *row.physical_id;
  o["id"] = row.id;
  o["size"] = row.size;
  o["mtime_ms"] = row.mtime_ms;
  if (row.stamp) o["stamp"] = photo::to_json(*row.stamp);
  o["container"] = std::string(photo::container_name(row.container));
  json::Ordered meta = json::Ordered::object();
  if (row.meta.ok()) {
    meta["Ok"] = photo::to_json(row.meta.value());
  } else {
    meta["Err"] = photo::to_json(row.meta.error());
  }
  o["meta"] = std::move(meta);
  o["thumb"] = photo::to_json(row.thumb);
  o["code"] = photo::to_json(row.code);
  if (!row.tag.is<TagState::NotRead>()) o["tag"] = photo::to_json(row.tag);
  o["read_by"] = row.read_by;
  return json::checked_compact(o);
}

json::Read<PhotoRow> row_from(const json::Value& v) {
  PhotoRow row;
  std::optional<std::uint32_t> read_by;
  std::optional<TagState> tag;
  std::vector<json::Field> fields{
      json::opt_string("physical_id", row.physical_id),
      json::req_string("id", row.id),
      json::req_u64("size", row.size),
      json::req_i64("mtime_ms", row.mtime_ms),
      json::bind_optional("stamp", row.stamp, photo::file_stamp_from),
      json::bind_required("container", row.container, photo::container_from),
      json::bind_required("meta", row.meta, meta_from),
      json::bind_required("thumb", row.thumb, photo::thumb_state_from),
      json::bind_required("code", row.code, photo::code_state_from),
      json::bind_optional("tag", tag, photo::tag_state_from),
      json::opt_u32("read_by", read_by),
  };
  if (v.is_array()) {
    // The members' values in order; "tag" and "read_by" may be left off the end.
    if (v.items.size() < fields.size() - 2 || v.items.size() > fields.size()) {
      return pexa_core::err(json::Error{"invalid length " + std::to_string(v.items.size()) +
                                            ", expected struct PhotoRow with 11 elements",
                                        v.end});
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (auto e = fields[i].read(v.items[i])) return pexa_core::err(std::move(*e));
    }
  } else if (auto e = json::read_fields(v, "struct PhotoRow", fields)) {
    return pexa_core::err(std::move(*e));
  }
  row.tag = tag.value_or(TagState{});
  row.read_by = read_by.value_or(0);
  return row;
}

json::Read<PhotoRow> deserialize_row(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return pexa_core::err(std::move(value).error());
  return row_from(*value);
}

}  // namespace pexa_store::scan

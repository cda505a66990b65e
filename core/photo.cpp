#include "core/photo.hpp"

namespace pexa_core::photo {

namespace {

constexpr std::string_view kContainers[] = {"jpeg", "png", "tiff", "cr3"};
constexpr std::string_view kWhy[] = {"no-exif", "no-date-time-original", "undecodable-stamp", "container", "io"};

json::Read<std::uint8_t> as_u8(const json::Value& v) {
  auto n = json::as_u16(v);
  if (!n) return err(std::move(n).error());
  if (*n > 255) return err(json::invalid_value(v, "u8"));
  return static_cast<std::uint8_t>(*n);
}

}  // namespace

std::string_view container_name(Container c) { return kContainers[static_cast<std::size_t>(c)]; }

json::Read<Container> container_from(const json::Value& v) {
  const json::Value* name = &v;
  json::Value tag;
  if (v.is_object() && v.members.size() == 1 && v.members[0].second.is_null()) {
    tag = json::Value::of_string(v.members[0].first);
    tag.end = v.end;
    name = &tag;
  } else if (!v.is_string()) {
    return err(json::invalid_type(v, "enum Container"));
  }
  for (std::size_t i = 0; i < std::size(kContainers); ++i) {
    if (name->string == kContainers[i]) return static_cast<Container>(i);
  }
  return err(json::unknown_variant(name->string, {"jpeg", "png", "tiff", "cr3"}, *name));
}

json::Ordered to_json(const PhotoMeta& m) {
  json::Ordered o = json::Ordered::object();
  o["model"] = m.model;
  o["body"] = m.body;
  o["shot_at_ms"] = m.shot_at_ms;
  o["subsecond"] = m.subsecond;
  o["orientation"] = m.orientation;
  o["width"] = m.width ? json::Ordered(*m.width) : json::Ordered(nullptr);
  o["height"] = m.height ? json::Ordered(*m.height) : json::Ordered(nullptr);
  return o;
}

json::Read<PhotoMeta> photo_meta_from(const json::Value& v) {
  PhotoMeta m;
  if (auto e = json::read_record(v, "struct PhotoMeta",
                                 {json::req_string("model", m.model), json::req_string("body", m.body),
                                  json::req_i64("shot_at_ms", m.shot_at_ms), json::req_bool("subsecond", m.subsecond),
                                  json::bind_required("orientation", m.orientation, as_u8),
                                  json::opt_u32("width", m.width), json::opt_u32("height", m.height)})) {
    return err(std::move(*e));
  }
  return m;
}

json::Ordered to_json(const Unreadable& u) {
  json::Ordered o = json::Ordered::object();
  o["why"] = std::string(kWhy[static_cast<std::size_t>(u.why)]);
  if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) o["detail"] = u.detail;
  return o;
}

json::Read<Unreadable> unreadable_from(const json::Value& v) {
  auto tag = json::read_tag(v, "why", "internally tagged enum Unreadable");
  if (!tag) return err(std::move(tag).error());
  std::size_t arm = std::size(kWhy);
  for (std::size_t i = 0; i < std::size(kWhy); ++i) {
    if (*tag == kWhy[i]) arm = i;
  }
  if (arm == std::size(kWhy)) return err(json::unknown_variant(*tag, std::vector<std::string>(std::begin(kWhy), std::end(kWhy)), v));
  Unreadable u;
  u.why = static_cast<Unreadable::Why>(arm);
  if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) {
    if (auto e = json::read_fields(v, "struct variant Unreadable", {json::req_string("detail", u.detail)},
                                   json::ObjectRules{.skip = {"why"}})) {
      return err(std::move(*e));
    }
  }
  return u;
}

}  // namespace pexa_core::photo

#include "core/photo.hpp"

#include <array>

namespace pexa_core::photo {

namespace {

constexpr std::array<std::string_view, 4> kContainerNames = {"jpeg", "png", "tiff", "cr3"};
constexpr std::array<std::string_view, 7> kWhyNames = {"no-exif", "no-date-time-original", "undecodable-stamp",
                                                       "container", "io", "would-not-decode", "cut-short"};

}  // namespace

std::string_view container_name(Container c) { return kContainerNames[static_cast<std::size_t>(c)]; }

// The kind's name as a JSON text, or an object whose single member is the name with a null value.
json::Read<Container> container_from(const json::Value& v) {
  const json::Value* name = &v;
  json::Value tag;
  if (v.is_object() && v.members.size() == 1 && v.members[0].second.is_null()) {
    tag = json::Value::of_string(v.members[0].first);
    tag.end = v.end;
    name = &tag;
  } else if (!v.is_string()) {
    return err(json::invalid_type(v, "a container kind"));
  }
  for (std::size_t i = 0; i < kContainerNames.size(); ++i) {
    if (name->string == kContainerNames[i]) return static_cast<Container>(i);
  }
  return err(json::unknown_variant(name->string,
                                   std::vector<std::string>(kContainerNames.begin(), kContainerNames.end()), *name));
}

json::Ordered to_json(const PhotoMeta& m) {
  json::Ordered j = json::Ordered::object();
  j["model"] = m.model;
  j["body"] = m.body;
  j["shot_at_ms"] = m.shot_at_ms;
  j["subsecond"] = m.subsecond;
  j["orientation"] = m.orientation;
  j["width"] = m.width ? json::Ordered(*m.width) : json::Ordered(nullptr);
  j["height"] = m.height ? json::Ordered(*m.height) : json::Ordered(nullptr);
  return j;
}

json::Read<PhotoMeta> photo_meta_from(const json::Value& v) {
  PhotoMeta m;
  std::uint32_t orientation = 1;
  auto u32 = [](const json::Value& x) { return json::as_u32(x); };
  if (auto e = json::read_fields(v, "struct PhotoMeta",
                                 {json::req_string("model", m.model), json::req_string("body", m.body),
                                  json::req_i64("shot_at_ms", m.shot_at_ms), json::req_bool("subsecond", m.subsecond),
                                  json::req_u32("orientation", orientation),
                                  json::bind_optional("width", m.width, u32),
                                  json::bind_optional("height", m.height, u32)})) {
    return err(std::move(*e));
  }
  if (orientation > 255) return err(json::invalid_value(*v.find("orientation"), "u8"));
  m.orientation = static_cast<std::uint8_t>(orientation);
  return m;
}

json::Ordered to_json(const Unreadable& u) {
  json::Ordered j = json::Ordered::object();
  j["why"] = kWhyNames[static_cast<std::size_t>(u.why)];
  if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) j["detail"] = u.detail;
  return j;
}

json::Read<Unreadable> unreadable_from(const json::Value& v) {
  auto tag = json::read_tag(v, "why", "internally tagged enum Unreadable");
  if (!tag) return err(std::move(tag).error());
  for (std::size_t i = 0; i < kWhyNames.size(); ++i) {
    if (*tag != kWhyNames[i]) continue;
    Unreadable u{static_cast<Unreadable::Why>(i), {}};
    if (u.why == Unreadable::Why::Container || u.why == Unreadable::Why::Io) {
      if (auto e = json::read_fields(v, "struct variant Unreadable with 1 element", {json::req_string("detail", u.detail)},
                                     json::ObjectRules{.skip = {"why"}})) {
        return err(std::move(*e));
      }
    }
    return u;
  }
  return err(json::unknown_variant(*tag, std::vector<std::string>(kWhyNames.begin(), kWhyNames.end()), v));
}

}  // namespace pexa_core::photo

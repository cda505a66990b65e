#include <gtest/gtest.h>

#include <map>

#include "desktop/upload/sheet_wire.hpp"

namespace {

using namespace pexa_desktop::upload::sheet;
using namespace pexa_upload::sheet;
using W = NotReady::Why;
using pexa_desktop::NamedType;
using pexa_desktop::TypeCollection;
using pexa_desktop::TypeRef;

// Whether a written value has the shape its description says, member for member; the first
// difference found, named by where it is, or empty.
struct Conforms {
  std::map<std::string, const NamedType*> named;

  std::string check(const json::Value& v, const TypeRef& t, const std::string& at) const {
    using K = TypeRef::Kind;
    using VK = json::Value::Kind;
    switch (t.kind) {
      case K::Bool: return v.kind == VK::Bool ? "" : at + ": not a boolean";
      case K::U16:
      case K::U32:
      case K::U64:
      case K::I64: return v.kind == VK::Integer ? "" : at + ": not an integer";
      case K::F64: return v.kind == VK::Integer || v.kind == VK::Float ? "" : at + ": not a number";
      case K::String: return v.is_string() ? "" : at + ": not a string";
      case K::Null: return v.is_null() ? "" : at + ": not null";
      case K::Optional: return v.is_null() ? "" : check(v, t.params[0], at);
      case K::List:
        if (!v.is_array()) return at + ": not a list";
        for (std::size_t i = 0; i < v.items.size(); ++i)
          if (auto e = check(v.items[i], t.params[0], at + "[" + std::to_string(i) + "]"); !e.empty()) return e;
        return "";
      case K::Named: {
        const auto it = named.find(t.name);
        if (it == named.end()) return at + ": " + t.name + " is not described";
        return check_named(v, *it->second, at + "<" + t.name + ">");
      }
      default: return at + ": unexpected kind";
    }
  }

  std::string members(const json::Value& v, std::size_t from, const std::vector<pexa_desktop::FieldDesc>& fields,
                      const std::string& at) const {
    if (v.members.size() != from + fields.size()) return at + ": " + std::to_string(v.members.size() - from) + " members";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& [key, value] = v.members[from + i];
      if (key != fields[i].key) return at + ": member " + key + " where " + fields[i].key + " is described";
      if (auto e = check(value, fields[i].type, at + "." + key); !e.empty()) return e;
    }
    return "";
  }

  std::string check_named(const json::Value& v, const NamedType& t, const std::string& at) const {
    using S = NamedType::Shape;
    const auto arm = [&](const std::string& tag) -> const pexa_desktop::VariantDesc* {
      for (const auto& a : t.variants)
        if (a.tag == tag) return &a;
      return nullptr;
    };
    switch (t.shape) {
      case S::Record: return v.is_object() ? members(v, 0, t.fields, at) : at + ": not an object";
      case S::StringEnum: return v.is_string() && arm(v.string) ? "" : at + ": not one of the arms";
      case S::Transparent: return check(v, t.inner, at);
      case S::Row: {
        if (!v.is_array() || v.items.size() != t.fields.size()) return at + ": not a row of its fields";
        for (std::size_t i = 0; i < t.fields.size(); ++i)
          if (auto e = check(v.items[i], t.fields[i].type, at + "." + t.fields[i].key); !e.empty()) return e;
        return "";
      }
      case S::Tagged: {
        if (!v.is_object() || v.members.empty() || v.members[0].first != t.tag) return at + ": no tag first";
        const auto* a = arm(v.members[0].second.string);
        return a ? members(v, 1, a->fields, at + "/" + a->tag) : at + ": unknown arm";
      }
      case S::Adjacent: {
        if (!v.is_object() || v.members.empty() || v.members[0].first != t.tag) return at + ": no tag first";
        const auto* a = arm(v.members[0].second.string);
        if (!a) return at + ": unknown arm";
        if (!a->content) return v.members.size() == 1 ? "" : at + ": content on an arm without one";
        if (v.members.size() != 2 || v.members[1].first != t.content) return at + ": no content";
        return check(v.members[1].second, *a->content, at + "/" + a->tag);
      }
    }
    return at + ": unknown shape";
  }
};

std::string conforms(const json::Ordered& written, pexa_desktop::TypeRef (*describe)(TypeCollection&)) {
  TypeCollection types;
  const TypeRef t = describe(types);
  Conforms c;
  for (const auto& n : types.types()) c.named[n.name] = &n;
  const auto v = json::parse(json::compact(written));
  if (!v) return "does not parse";
  return c.check(*v, t, "");
}

TEST(UploadSheet, TheDescriptionsSayWhatTheWritersWrite) {
  // Every reason, each list filled.
  for (std::uint8_t w = 0; w <= static_cast<std::uint8_t>(W::Fault); ++w) {
    auto n = NotReady::of(static_cast<W>(w));
    n.without = n.several = n.names = n.frames = n.albums = {"x"};
    n.refusal = pexa_commit::CommitRefusal::of(pexa_commit::CommitRefusal::Kind::NotScanned);
    EXPECT_EQ(conforms(to_json(Surveying{n}), &SurveyReply::describe), "") << why_tag(n.why);
    EXPECT_EQ(conforms(to_json(UploadPressed{n}), &PressReply::describe), "") << why_tag(n.why);
  }
  EXPECT_EQ(conforms(to_json(UploadPressed{Queued{4}}), &PressReply::describe), "");
  EXPECT_EQ(conforms(to_json(Surveying{Stopped{}}), &SurveyReply::describe), "");
  EXPECT_EQ(conforms(to_json(SurveyProgress{1, 1000}), &pexa_desktop::Wire<SurveyProgress>::describe), "");

  // The sheet with every optional member absent, then present.
  SurveyShown s;
  SchemeShown scheme;
  scheme.fields = {"Group"};
  scheme.into_everyone = {"All"};
  AlbumShown album;
  album.people = {PersonShown{"s1", "Ada", {{"a.jpg", PhotoShown::Here}}, 1, 0, std::nullopt}};
  scheme.albums = {album};
  s.schemes = {scheme};
  s.raws = {"a.cr2"};
  s.tiles = {TileShown{"a.jpg", "t"}};
  EXPECT_EQ(conforms(to_json(Surveying{s}), &SurveyReply::describe), "");
  s.uploaded_under = 0;
  s.ahead = AheadShown{2, 7'000'000'000};
  s.schemes[0].albums[0].people[0].elsewhere = "4A";
  s.schemes[0].albums[0].group_photos = GroupPhotosShown{{{"g.jpg", PhotoShown::UpdatedElsewhere}}, 0, 1, "4B"};
  EXPECT_EQ(conforms(to_json(Surveying{s}), &SurveyReply::describe), "");
}

}  // namespace

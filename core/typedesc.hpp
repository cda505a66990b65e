#pragma once
// Descriptions of the types that cross between the page and the native side: what the page's
// bindings module is generated from. The running program builds them once, at start, and
// reads nothing back from them.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pexa_core::wire {

// One use of a type.
struct TypeRef {
  enum class Kind {
    Bool,
    U16,
    U32,
    U64,  // crosses as a page number
    I64,  // crosses as a page number
    F64,
    String,
    Null,      // a unit payload: JSON null
    Named,     // a type of the collection, by name
    List,      // params[0]
    Optional,  // params[0] or null
    Channel,   // values of params[0]
    Result,    // params[0], or a failure with params[1]
  };
  Kind kind = Kind::Null;
  std::string name;  // Named
  std::vector<TypeRef> params;

  static TypeRef of(Kind k) { return TypeRef{k, {}, {}}; }
  static TypeRef named(std::string n) { return TypeRef{Kind::Named, std::move(n), {}}; }
  static TypeRef list(TypeRef t) { return TypeRef{Kind::List, {}, {std::move(t)}}; }
  static TypeRef optional(TypeRef t) { return TypeRef{Kind::Optional, {}, {std::move(t)}}; }
  static TypeRef channel(TypeRef t) { return TypeRef{Kind::Channel, {}, {std::move(t)}}; }
  static TypeRef result(TypeRef ok, TypeRef fail) { return TypeRef{Kind::Result, {}, {std::move(ok), std::move(fail)}}; }
};

struct FieldDesc {
  std::string key;  // the JSON key
  std::string doc;
  TypeRef type;
};

struct VariantDesc {
  std::string tag;  // the JSON string that names the arm
  std::string doc;
  std::vector<FieldDesc> fields;  // an internally tagged arm's fields after the tag
  // An adjacently tagged arm's content, when it has one.
  std::unique_ptr<TypeRef> content;

  VariantDesc() = default;
  VariantDesc(std::string t, std::string d, std::vector<FieldDesc> f = {})
      : tag(std::move(t)), doc(std::move(d)), fields(std::move(f)) {}
  VariantDesc(const VariantDesc& o)
      : tag(o.tag), doc(o.doc), fields(o.fields), content(o.content ? std::make_unique<TypeRef>(*o.content) : nullptr) {}
  VariantDesc& operator=(const VariantDesc& o) {
    tag = o.tag;
    doc = o.doc;
    fields = o.fields;
    content = o.content ? std::make_unique<TypeRef>(*o.content) : nullptr;
    return *this;
  }
  VariantDesc(VariantDesc&&) = default;
  VariantDesc& operator=(VariantDesc&&) = default;
};

struct NamedType {
  enum class Shape {
    Record,       // an object with `fields` in order
    StringEnum,   // a bare string, one of the variants' tags
    Tagged,       // an object whose `tag` key names the arm, then the arm's fields
    Adjacent,     // an object whose `tag` key names the arm and whose `content` key holds its data
    Transparent,  // the one field's value without an object around it (`inner`)
    Row,          // the values of `fields` in their order, as one array: the record named by `inner`
  };
  std::string name;
  std::string module;  // "pexa_desktop_lib::dto"
  std::string doc;
  Shape shape = Shape::Record;
  std::vector<FieldDesc> fields;
  std::vector<VariantDesc> variants;
  std::string tag;
  std::string content;
  TypeRef inner;
  // A record whose last field is a list of records, each written whole after the one before it
  // and the list last in the text: the page may read it a record at a time as its text comes.
  bool read_in_runs = false;
};

// Every named type that a command, an event or the builder names, once, keyed by module path
// and name. The first description of a path is kept.
class TypeCollection {
 public:
  // Whether the type still needs describing; marks it as being described, so that a type
  // that reaches itself is described once.
  bool claim(const std::string& path);
  void add(NamedType type);
  const std::vector<NamedType>& types() const { return types_; }

 private:
  std::map<std::string, bool> seen_;
  std::vector<NamedType> types_;
};

}  // namespace pexa_core::wire

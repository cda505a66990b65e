#include "desktop/bindings.hpp"

#include <algorithm>
#include <set>

#include "desktop/dispatch.hpp"

namespace pexa_desktop {

namespace {

constexpr std::string_view kRuntime =
#include "desktop/bindings_runtime.inc"
    ;

std::string js_string(std::string_view s) { return json::compact(json::Ordered(std::string(s))); }

// A JSDoc block at the given indent, or nothing for an empty text.
std::string doc_block(std::string_view doc, std::string_view indent) {
  if (doc.empty()) return {};
  std::string text(doc);
  // A "*/" inside the text would end the comment early.
  for (std::size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at)) text.replace(at, 2, "*\\/");
  return std::string(indent) + "/** " + text + " */\n";
}

std::string ts(const TypeRef& t) {
  switch (t.kind) {
    case TypeRef::Kind::Bool: return "boolean";
    case TypeRef::Kind::U16:
    case TypeRef::Kind::U32:
    case TypeRef::Kind::U64:
    case TypeRef::Kind::I64:
    case TypeRef::Kind::F64: return "number";
    case TypeRef::Kind::String: return "string";
    case TypeRef::Kind::Null: return "null";
    case TypeRef::Kind::Named: return t.name;
    case TypeRef::Kind::List: {
      std::string inner = ts(t.params.at(0));
      bool simple = inner.find_first_of(" |") == std::string::npos;
      return simple ? inner + "[]" : "(" + inner + ")[]";
    }
    case TypeRef::Kind::Optional: return ts(t.params.at(0)) + " | null";
    case TypeRef::Kind::Channel: return "Channel<" + ts(t.params.at(0)) + ">";
    case TypeRef::Kind::Result: return "Result<" + ts(t.params.at(0)) + ", " + ts(t.params.at(1)) + ">";
  }
  return "unknown";
}

std::string fields_ts(const std::vector<FieldDesc>& fields, std::string_view indent) {
  std::string out;
  for (const FieldDesc& f : fields) {
    out += doc_block(f.doc, indent);
    out += std::string(indent) + f.key + ": " + ts(f.type) + ";\n";
  }
  return out;
}

std::string lower_first(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string declaration(const NamedType& t) {
  std::string out = doc_block(t.doc, "");
  out += "export type " + t.name + " =";
  switch (t.shape) {
    case NamedType::Shape::Record:
      out += " {\n" + fields_ts(t.fields, "  ") + "};\n";
      break;
    case NamedType::Shape::Transparent:
      out += " " + ts(t.inner) + ";\n";
      break;
    case NamedType::Shape::Row: {
      // The tuple's members named as the record's fields, and the record made from a row.
      out += " [\n";
      std::string record;
      for (std::size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDesc& f = t.fields[i];
        out += doc_block(f.doc, "  ") + "  " + f.key + ": " + ts(f.type) + ",\n";
        record += "    " + f.key + ": row[" + std::to_string(i) + "],\n";
      }
      out += "];\n";
      out += "\n/** The " + ts(t.inner) + " a " + t.name + " stands for. */\n";
      out += "export function " + lower_first(ts(t.inner)) + "OfRow(row: " + t.name + "): " + ts(t.inner) + " {\n";
      out += "  return {\n" + record + "  };\n}\n";
      break;
    }
    case NamedType::Shape::StringEnum:
      for (const VariantDesc& v : t.variants) out += "\n" + doc_block(v.doc, "  ") + "  | " + js_string(v.tag);
      out += ";\n";
      break;
    case NamedType::Shape::Tagged:
      for (const VariantDesc& v : t.variants) {
        out += "\n" + doc_block(v.doc, "  ") + "  | { " + t.tag + ": " + js_string(v.tag);
        for (const FieldDesc& f : v.fields) out += "; " + f.key + ": " + ts(f.type);
        out += " }";
      }
      out += ";\n";
      break;
    case NamedType::Shape::Adjacent:
      for (const VariantDesc& v : t.variants) {
        out += "\n" + doc_block(v.doc, "  ") + "  | { " + t.tag + ": " + js_string(v.tag);
        if (v.content) out += "; " + t.content + ": " + ts(*v.content);
        out += " }";
      }
      out += ";\n";
      break;
  }
  return out;
}

std::string function_name(std::string_view command) { return camel_case(command); }

// The list a reply of type `reply` may be read by as its text comes: the runtime's `Runs` (its
// last field, that list's records' first key and the caller's `each`) and the records' type; none
// where its type is not read so.
struct Runs {
  std::string literal;
  std::string record;
};
std::optional<Runs> runs_of(const TypeRef& reply, const TypeCollection& types) {
  if (reply.kind != TypeRef::Kind::Named) return std::nullopt;
  const auto named = [&](const std::string& name) -> const NamedType* {
    for (const NamedType& t : types.types())
      if (t.name == name) return &t;
    return nullptr;
  };
  const NamedType* t = named(reply.name);
  if (t == nullptr || !t->read_in_runs || t->shape != NamedType::Shape::Record || t->fields.empty()) return std::nullopt;
  const FieldDesc& list = t->fields.back();
  if (list.type.kind != TypeRef::Kind::List || list.type.params.at(0).kind != TypeRef::Kind::Named) return std::nullopt;
  const NamedType* record = named(list.type.params.at(0).name);
  if (record == nullptr || record->shape != NamedType::Shape::Record || record->fields.empty()) return std::nullopt;
  return Runs{"{ field: " + js_string(list.key) + ", first: " + js_string(record->fields.front().key) + ", each }",
              ts(list.type.params.at(0))};
}

std::string command_ts(const CommandRecord& c, const TypeCollection& types) {
  std::string params, object;
  for (const auto& [key, type] : c.args) {
    if (!params.empty()) params += ", ";
    params += key + ": " + ts(type);
    if (!object.empty()) object += ", ";
    object += key;
  }
  // A reply read a record at a time hands each record to the caller's `each` as it is parsed.
  const auto runs = c.reply ? runs_of(*c.reply, types) : std::nullopt;
  if (runs) params += std::string(params.empty() ? "" : ", ") + "each?: (record: " + runs->record + ") => void";
  std::string call = "invoke(" + js_string(c.name) + ", {" + (object.empty() ? "" : " " + object + " ") + "}" +
                     (runs ? ", " + runs->literal : std::string()) + ")";
  std::string out = doc_block(c.doc, "  ");
  if (c.reply && c.reply->kind == TypeRef::Kind::Result) {
    out += "  async " + function_name(c.name) + "(" + params + "): Promise<" + ts(*c.reply) + "> {\n";
    out += "    try {\n";
    out += "      return { status: \"ok\", data: await " + call + " };\n";
    out += "    } catch (e) {\n";
    out += "      if (e instanceof Error) throw e;\n";
    out += "      return { status: \"error\", error: e as " + ts(c.reply->params.at(1)) + " };\n";
    out += "    }\n";
    out += "  },\n";
  } else {
    std::string reply = c.reply ? ts(*c.reply) : "null";
    out += "  async " + function_name(c.name) + "(" + params + "): Promise<" + reply + "> {\n";
    out += "    return await " + call + ";\n";
    out += "  },\n";
  }
  return out;
}

}  // namespace

std::string render_bindings(const Builder& b) {
  std::string out;
  out += "// Generated from the command-and-event builder by the build (pexa_bindgen). Do not edit.\n";
  out += "/* eslint-disable */\n";
  out += kRuntime;

  out += "\n// ---- Commands, in the command table's order ----\n\n";
  out += "export const commands = {\n";
  for (const CommandRecord& c : b.commands) out += command_ts(c, b.types);
  out += "};\n";

  // Events and constants in name order.
  std::vector<const EventRecord*> events;
  for (const EventRecord& e : b.events) events.push_back(&e);
  std::sort(events.begin(), events.end(), [](auto* x, auto* y) { return x->name < y->name; });
  out += "\n// ---- Events, in name order ----\n\n";
  out += "export const events = makeEvents<{\n";
  for (const EventRecord* e : events) out += "  " + lower_first(e->payload.name) + ": " + ts(e->payload) + ";\n";
  out += "}>({\n";
  for (const EventRecord* e : events) out += "  " + lower_first(e->payload.name) + ": " + js_string(e->name) + ",\n";
  out += "});\n";

  auto constants = b.constants;
  std::sort(constants.begin(), constants.end());
  out += "\n// ---- Constants shared with the native side ----\n\n";
  for (const auto& [name, value] : constants) out += "export const " + name + " = " + js_string(value) + " as const;\n";

  std::vector<const NamedType*> types;
  for (const NamedType& t : b.types.types()) types.push_back(&t);
  std::sort(types.begin(), types.end(), [](auto* x, auto* y) { return x->name < y->name; });
  out += "\n// ---- Types ----\n";
  for (const NamedType* t : types) {
    out += '\n';
    out += declaration(*t);
  }
  return out;
}

}  // namespace pexa_desktop

#include "desktop/keychain.hpp"

namespace pexa_core::wire {

TypeRef Wire<pexa_store::keychain::KeychainRefusal>::describe(TypeCollection& types) {
  return describe_named(
      types, "pexa_desktop_lib::keychain", "KeychainRefusal",
      "Why this machine was not given a secret it needs; its numbers are codes, never sentences.",
      [&](NamedType& t) {
        t.shape = NamedType::Shape::Adjacent;
        t.tag = "fault";
        t.content = "detail";
        auto arm = [&](const char* tag, const char* doc, std::vector<FieldDesc> fields, const char* record = "") {
          VariantDesc v(tag, doc);
          if (!fields.empty()) {
            const std::string name = record;
            v.content = std::make_unique<TypeRef>(
                describe_named(types, "pexa_desktop_lib::keychain", name, doc, [&](NamedType& d) {
                  d.shape = NamedType::Shape::Record;
                  d.fields = std::move(fields);
                }));
          }
          t.variants.push_back(std::move(v));
        };
        arm("refused", "The system refused an add, a read, a replacement or a removal.",
            {FieldDesc{"status", "The system's code.", TypeRef::of(TypeRef::Kind::I64)}}, "KeychainRefused");
        arm("wrong-size", "Something of the wrong size is filed under the name, and was left alone.",
            {FieldDesc{"filed", "Bytes filed.", TypeRef::of(TypeRef::Kind::U32)},
             FieldDesc{"expected", "Bytes expected.", TypeRef::of(TypeRef::Kind::U32)}},
            "KeychainWrongSize");
        arm("unreadable", "Something is filed and cannot be read back.",
            {FieldDesc{"status", "The system's code.", TypeRef::of(TypeRef::Kind::I64)}}, "KeychainUnreadable");
        arm("no-entropy", "The system would not supply the randomness a new secret is drawn from.", {});
        arm("not-a-key", "What is filed is not a key this machine can sign with.", {});
        arm("did-not-finish", "The call did not finish; whether it took effect is not known.", {});
        arm("not-moved", "A move out of an older store did not settle.",
            {FieldDesc{"status", "The system's code, where there is one.",
                       TypeRef::optional(TypeRef::of(TypeRef::Kind::I64))}},
            "KeychainNotMoved");
        arm("unsupported", "This platform has no secret store in this version.", {});
        arm("no-keychain", "No keychain answered on this machine, so nothing can be filed or read back.", {});
      });
}

}  // namespace pexa_core::wire


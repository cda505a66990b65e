#include "upload/board/left.hpp"

namespace pexa_core::wire {

TypeRef Wire<pexa_upload::ledger::UploadLeftDto>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::upload::ledger", "UploadLeftDto",
                        " [`Left`], as the page is told it and hands it back with the press it\n warned before.",
                        [&](NamedType& t) {
                          t.shape = NamedType::Shape::Record;
                          t.fields = {field<std::uint32_t>(types, "toFix", " [`Left::to_fix`]."),
                                      field<std::uint32_t>(types, "failed", " [`Left::failed`].")};
                        });
}

json::Ordered Wire<pexa_upload::ledger::UploadLeftDto>::write(const Left& left) {
  json::Ordered j = json::Ordered::object();
  j["toFix"] = left.to_fix;
  j["failed"] = left.failed;
  return j;
}

}  // namespace pexa_core::wire


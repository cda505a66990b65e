#include "desktop/upload/left.hpp"

namespace pexa_desktop {

TypeRef Wire<pexa_upload::ledger::UploadLeftDto>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::upload::ledger", "UploadLeftDto",
                        "What an ended upload left, as the page is told it.", [&](NamedType& t) {
                          t.shape = NamedType::Shape::Record;
                          t.fields = {field<std::uint32_t>(types, "toFix", "Photos that still need fixing."),
                                      field<std::uint32_t>(types, "failed", "Photos that did not upload.")};
                        });
}

json::Ordered Wire<pexa_upload::ledger::UploadLeftDto>::write(const Left& left) {
  json::Ordered j = json::Ordered::object();
  j["toFix"] = left.to_fix;
  j["failed"] = left.failed;
  return j;
}

}  // namespace pexa_desktop

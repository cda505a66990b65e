#pragma once
// What an ended upload left, as the page is told it and hands it back as `warned`: the upload
// ledger's own counts, described to the page's bindings.
#include "core/wire.hpp"
#include "upload/ledger/ledger.hpp"

namespace pexa_core::wire {

template <>
struct Wire<pexa_upload::ledger::UploadLeftDto> {
  using Left = pexa_upload::ledger::UploadLeftDto;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Left& left);
  static json::Read<Left> read(const json::Value& v) { return pexa_upload::ledger::read_left(v); }
};

}  // namespace pexa_core::wire

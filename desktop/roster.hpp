#pragma once
// The one act a job's row has left to offer.
#include "desktop/dto.hpp"
#include "desktop/wire.hpp"

namespace pexa_desktop::roster {

struct RowOffer {
  enum class Act { Download, Reopen, Finish };
  Act act = Act::Download;
  dto::CloseControlDto control = dto::CloseControlDto::Done;  // Finish

  friend bool operator==(const RowOffer&, const RowOffer&) = default;

  static TypeRef describe(TypeCollection& types);
  // {"act":"download"}, {"act":"reopen"} or {"act":"finish","control":…}, "act" first.
  static json::Ordered write(const RowOffer& o);
};

}  // namespace pexa_desktop::roster

#pragma once
// What the board's records' tests build their rows from: a fix that moves a photo to a person.
#include "upload/board/board_records.hpp"

namespace pexa_upload::board::fixtures {

// "a/1.jpg" (photo "p1", named "1.jpg") to move to Ann, listed as the third fix.
inline FixShown move_fix() {
  FixShown f;
  f.frame = "a/1.jpg";
  f.photo = "p1";
  f.name = "1.jpg";
  f.fix.arm = pexa_store::upload_ledger::Fix::Arm::Move;
  f.fix.from = std::nullopt;
  f.fix.to = "Ann";
  f.listed = 3;
  return f;
}

}  // namespace pexa_upload::board::fixtures

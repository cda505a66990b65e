#pragma once
// "set_aside_upload_record": sets a job's unreadable "upload.jsonl" aside
// (upload/board/set_aside.hpp) on the blocking pool, for the signed-in login.
#include <memory>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "upload/board/set_aside.hpp"
#include "upload/queue/uploads.hpp"

namespace pexa_desktop::upload {

using pexa_upload::board::set_aside_stamp;
using pexa_upload::board::set_aside_step;
using pexa_upload::board::SetAside;

Task<SetAside> set_aside_upload_record(const Invoke& ctx, dto::JobKey job);

}  // namespace pexa_desktop::upload

namespace pexa_core::wire {

// What setting an unreadable upload record aside came to, as the page reads it.
template <>
struct Wire<pexa_upload::board::SetAside> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_upload::board::SetAside& s);
};

}  // namespace pexa_core::wire

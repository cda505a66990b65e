#pragma once
// The job page's scan commands: `scan` (take the slot, run the scan on the blocking pool, send
// its steps on the progress channel, answer its one outcome), `pause_scan` (an ask, at once) and
// `cancel_scan` (ask a running scan to cancel, or end a stopped one now under the slot).
#include <functional>

#include "desktop/channel.hpp"
#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "desktop/scan/wire.hpp"
#include "desktop/slot.hpp"
#include "upload/board/left.hpp"
#include "scan/cancel.hpp"
#include "scan/run.hpp"

namespace pexa_desktop::scan_cmd {

// The message a failed run body leaves as its "why" and as the last scan fault.
std::string body_failed(std::string_view what);

Task<pexa_scan::Scanned> scan(const Invoke& ctx, dto::JobKey job, Channel<pexa_scan::ScanStep> progress);
Paused pause_scan(const Invoke& ctx, dto::JobKey job);
Task<Canceling> cancel_scan(const Invoke& ctx, dto::JobKey job, std::optional<pexa_upload::ledger::UploadLeftDto> warned);

}  // namespace pexa_desktop::scan_cmd

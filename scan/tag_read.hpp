#pragma once
// What a photo's header code comes to for the scan: the codes a header read by the photo reader
// carries, resolved against the job's codes held now, and where the photo's first header is
// (a photo the program wrote into is judged by the header it had before).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/code_index.hpp"
#include "core/tag_state.hpp"
#include "embed/carried.hpp"
#include "photo/header.hpp"

namespace pexa_scan::tag {

using pexa_embed::carried::Carried;

// What every photo of a pass is read against.
struct TagContext {
  std::optional<std::string> prefix;                  // none: nothing is read, every photo "untagged"
  std::shared_ptr<const pexa_core::CodeIndex> codes;  // none: no codes are held for the job
  // Photos whose header carries codes or other text keep the tag they have.
  bool keep = false;
};

pexa_core::photo::Against against_of(const pexa_core::Against& a);

// Unreadable: "unreadable"; nothing: "untagged"; codes or text with no codes held: "unresolved";
// codes each naming one held subject: those subjects; any other code, or other text: "unknown".
pexa_core::photo::TagState resolve(const TagContext& ctx, const Carried& carried);

// What a header as the photo reader gives it carries for the prefix; a refusal is unreadable.
Carried carried_by_header(const pexa_photo::header::HeaderRead& header, std::string_view prefix);

// Where a photo's first header is: kept by the ledger (its bytes), the file's own, or not to be had.
using HeaderOrigin = pexa_embed::carried::HeaderOrigin;

// The subjects the carried codes name when every one names one held subject.
std::optional<std::vector<std::int64_t>> subjects_named(const TagContext& ctx, const Carried& carried);

}  // namespace pexa_scan::tag

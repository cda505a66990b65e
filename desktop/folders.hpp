#pragma once
// The folder commands of a job: binding dropped or picked folders, letting them go, the Photo
// Folders sheet's reading, removing a folder, reviewing a changed copy and opening a folder in
// the file viewer; and the outcome types the page words.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "desktop/slot.hpp"
#include "upload/board/left.hpp"
#include "desktop/wire.hpp"
#include "scan/bind.hpp"
#include "scan/folders.hpp"
#include "scan/scan_state.hpp"
#include "scan/slot.hpp"

namespace pexa_desktop::folders {

inline constexpr std::string_view kModule = "pexa_desktop_lib::scan";
inline constexpr std::string_view kPickerTitle = "Choose the folders this job's photos were exported to.";
inline constexpr std::string_view kPickerAccept = "Choose";

using pexa_upload::ledger::UploadLeftDto;


// Where a job's scan stands, as the job's scan directory says after the change.
struct ScanStateDto {
  pexa_scan::ScanStateDto state;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const ScanStateDto& s);
};

struct BindRefusal {
  pexa_scan::sources::BindRefusal refusal;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const BindRefusal& r);
};

// A binding's answer: the job's scan state, or why nothing was bound.
using BoundState = pexa_core::Result<pexa_scan::ScanStateDto, pexa_scan::sources::BindRefusal>;

struct Bound {
  BoundState answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Bound& b);
};

struct Chosen {
  std::optional<BoundState> answer;  // none: dismissed
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Chosen& c);
};

struct Unbound {
  pexa_scan::sources::Unbound answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Unbound& u);
};

struct Folders {
  pexa_scan::sources::Folders reading;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const Folders& f);
};


// Whether a folder picker is showing; a second choose answers dismissed while it is.
struct PickerOpen {
  std::atomic<bool> open{false};
};

Task<Bound> bind_folder(const Invoke& ctx, dto::JobKey job, std::vector<std::string> paths,
                        std::optional<UploadLeftDto> warned);
Task<Chosen> choose_folder(const Invoke& ctx, dto::JobKey job, std::optional<UploadLeftDto> warned);
Task<Unbound> unbind_folder(const Invoke& ctx, dto::JobKey job, std::optional<UploadLeftDto> warned);
Task<pexa_core::Result<Folders, std::string>> source_folders(const Invoke& ctx, dto::JobKey job);
Task<pexa_core::Result<pexa_core::Unit, std::string>> remove_source_folder(const Invoke& ctx, dto::JobKey job,
                                                                          std::string path, std::string shown);
Task<pexa_core::Result<pexa_core::Unit, std::string>> review_source_photo(const Invoke& ctx, dto::JobKey job,
                                                                         std::string source, std::string shown);
Task<pexa_core::Result<pexa_core::Unit, std::string>> open_source_folder(const Invoke& ctx, dto::JobKey job,
                                                                        std::string path);

}  // namespace pexa_desktop::folders

#pragma once
// What the survey and the press say of a scheme's plan beside the plan itself: the names of its
// passwords (who each belongs to, spelled as an id, and their name), the tile of each frame the
// upload sends, and the one mapping of a plan that could not be made to the reason the sheet shows.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "desktop/upload/sheet.hpp"
#include "provider/codes.hpp"
#include "provider/confirm.hpp"
#include "store/scan/photo_row.hpp"
#include "upload/sheet_print.hpp"

namespace pexa_desktop::upload {

// Password id -> (the subject's id, else the password's own, in decimal; the subject's name off the
// job's names, else that same key).
pexa_upload::engine::PasswordNames album_rows(const std::vector<pexa_provider::PasswordEntry>& rows,
                                              const std::map<std::int64_t, std::string>& names);

// Frame -> its tile address, for every frame of any plan that the scan's index holds.
std::map<std::string, std::string> index_frames(std::int64_t job, const std::vector<pexa_provider::ConfirmedUpload>& plans,
                                                const std::map<std::string, pexa_store::scan::PhotoRow>& rows,
                                                std::string_view base);

// Why a scheme's plan could not be made.
namespace plan_refusal {
// Frames or people the planning could not file: the frames not scanned, and people (by name)
// without a password, with several, and not on the job's names.
struct Names {
  std::vector<std::string> unscanned, without, several, not_on_the_names;
  friend bool operator==(const Names&, const Names&) = default;
};
// This machine's own fault: no folder name, rows read for another job, a blank album name, a scan
// state that does not read, a frame without a source file.
struct Fault {
  friend bool operator==(const Fault&, const Fault&) = default;
};
}  // namespace plan_refusal
using PlanRefusal = std::variant<plan_refusal::Names, plan_refusal::Fault>;

// The planning's refusal as the builder gives it: subject ids turned into names (the id in decimal
// where the names lack it), each list in ascending order of the id; the unscanned frames sorted.
PlanRefusal plan_refusal_of(const pexa_provider::ConfirmRefusal& refused, const std::map<std::int64_t, std::string>& names);

// The reason a survey and a press alike answer for a plan refusal.
sheet::NotReady not_ready_for(const PlanRefusal& refused);

}  // namespace pexa_desktop::upload

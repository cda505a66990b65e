#pragma once
// What the survey and the press say of a scheme's plan beside the plan itself: the names of its
// passwords (who each belongs to, spelled as an id, and their name), the tile of each frame the
// upload sends, and the one mapping of a plan that could not be made to the reason the sheet shows.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "provider/codes.hpp"
#include "provider/confirm.hpp"
#include "store/scan/photo_row.hpp"
#include "upload/sheet/sheet.hpp"
#include "upload/survey/names_for_plan.hpp"
#include "upload/sheet/sheet_print.hpp"

namespace pexa_upload {

// Password id -> (the subject's id, else the password's own, in decimal; the subject's name off the
// job's names, else that same key).
pexa_upload::engine::PasswordNames album_rows(const std::vector<pexa_provider::PasswordEntry>& rows,
                                              const std::map<std::int64_t, std::string>& names);

// Frame -> its tile address, for every frame of any plan that the scan's index holds.
std::map<std::string, std::string> index_frames(std::int64_t job, const std::vector<pexa_provider::ConfirmedUpload>& plans,
                                                const std::map<std::string, pexa_store::scan::PhotoRow>& rows,
                                                std::string_view base);

// Why a scheme's plan could not be made, and the planning's refusal turned into it.
namespace plan_refusal = pexa_upload::engine::plan_refusal;
using pexa_upload::engine::PlanRefusal;
using pexa_upload::engine::plan_refusal_of;

// The reason a survey and a press alike answer for a plan refusal.
sheet::NotReady not_ready_for(const PlanRefusal& refused);

}  // namespace pexa_upload

#pragma once
// The names screen's grouping choice as the page asks for it and makes it, per signed-in account
// and job, in the application-data folder's file of choices.
#include <optional>
#include <string>

#include "desktop/app.hpp"
#include "desktop/dto.hpp"
#include "desktop/runtime.hpp"

namespace pexa_desktop::group_by {

Task<std::optional<std::string>> group_by(const Invoke& ctx, dto::JobKey job);
Task<void> choose_group_by(const Invoke& ctx, dto::JobKey job, std::optional<std::string> field);

}  // namespace pexa_desktop::group_by

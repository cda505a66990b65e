#pragma once
// The commit commands of the job screen: what a commit of the job would do (`commit_plan`), and
// the managed folders they work in.
#include <cstdint>
#include <filesystem>
#include <string>

#include "desktop/command.hpp"
#include "desktop/commit/records.hpp"
#include "desktop/dto.hpp"

namespace pexa_desktop::commit {

inline constexpr std::string_view kModule = "pexa_desktop_lib::commit";

// The reply of `commit_plan`.
struct CommitPlan {
  CommitReading answer;
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const CommitPlan& p) { return to_json(p.answer); }
};

// Reads the job afresh from disk on one blocking thread and counts what a commit would write,
// take out and hold back; never takes the slot and never asks the platform.
Task<CommitPlan> commit_plan(const Invoke& ctx, dto::JobKey job);

}  // namespace pexa_desktop::commit

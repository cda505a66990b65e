#pragma once
// The survey of a job's upload (upload/press/survey_run.hpp) as the application runs it: the
// survey reads through the application's slot, sign-in, names key, job list, device journals,
// upload engine, rosters, commit readiness, job ledgers and thumbnail scheme. The press reads
// through the same parts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/commit/commands.hpp"
#include "desktop/upload/sheet_wire.hpp"
#include "upload/press/survey_run.hpp"

namespace pexa_desktop::upload {

namespace engine = pexa_upload::engine;

using pexa_upload::board::ReadingHandOver;
using pexa_upload::board::readiness_refusal;
using pexa_upload::board::Surveyed;
using pexa_upload::board::SurveyHooks;
using pexa_upload::board::surveying_of;
using pexa_upload::board::SurveyRun;

// What the survey of a job reads through in the application.
pexa_upload::board::SurveyParts survey_parts(App& app);

// Surveys the job. `scheme`: absent for every scheme; present for the press's one scheme (an empty
// field list is the one album).
Task<SurveyRun> survey(App& app, std::int64_t job, std::optional<std::vector<std::string>> scheme,
                       pexa_upload::engine::SurveyFreshness fresh, bool asked, SurveyHooks hooks);

}  // namespace pexa_desktop::upload

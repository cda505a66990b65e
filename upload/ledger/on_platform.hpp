#pragma once
// Which of a job's photos the platform holds, as the upload record knows it: a frame is on the
// platform while it holds a photo there (answered or adopted, and not reported gone) or while a
// sending of it is outstanding or failed, as that photo may have arrived all the same. Pure.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "store/ledger/upload_record.hpp"

namespace pexa_upload {

std::set<std::string> frames_on_platform(const pexa_store::upload_ledger::Record& record);

// How many of `photos` are on the platform, each id counted as often as it is named; saturates.
std::uint32_t count_on_platform(const pexa_store::upload_ledger::Record& record, const std::vector<std::string>& photos);

}  // namespace pexa_upload

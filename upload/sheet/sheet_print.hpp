#pragma once
// The two texts that pin an album scheme down between the sheet and the press: the plan digest,
// a fingerprint of the plan itself (its frames, their order, passwords with the people's keys and
// names, albums in lower case, group marks, and the scheme's fields), independent of the order of
// the frames and of their passwords; and the sheet print, a fingerprint of everything the sheet
// shows under the scheme (the plan digest, whether the job is selling, whether the bytes fit, each
// frame's state and file digest). Pure.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "provider/confirm.hpp"
#include "upload/survey/compare.hpp"

namespace pexa_upload::engine {

// Lower-case hex of the SHA-256 of the text's bytes.
std::string hex_digest(std::string_view text);

// Password id -> the person's key and name.
using PasswordNames = std::map<std::int64_t, std::pair<std::string, std::string>>;

// The canonical text the plan digest hashes, and the digest.
std::string plan_text(const pexa_provider::ConfirmedUpload& plan, const PasswordNames& names);
std::string plan_digest(const pexa_provider::ConfirmedUpload& plan, const PasswordNames& names);
// The digest of the plan's upload section (`confirmed_section`), made from the plan in place.
std::string plan_digest(const pexa_provider::UploadPlan& plan, const PasswordNames& names);

// "new", "updated {bytes}", "here", "elsewhere {album}", "elsewhere {album} updated {bytes}",
// "elsewhere {album} deleted".
std::string print_text(const PhotoState& state);

std::string sheet_print(const std::string& plan_digest, bool selling, bool fits,
                        const std::map<std::string, PhotoState>& states,
                        const std::map<std::string, std::string>& frame_digests);

}  // namespace pexa_upload::engine

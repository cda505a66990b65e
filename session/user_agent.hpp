#pragma once
// How this program names itself to every server its transport's clients reach: the User-Agent
// both clients carry.
#include <string>
#include <string_view>

#include "platform/os_info.hpp"

namespace pexa_session::transport {

inline constexpr std::string_view kUserAgentPage = "https://pexa.photo/user-agent";
inline constexpr std::string_view kUserAgentContact = "operators@pexa.photo";

// "Pexa-Desktop/{version} ({platform}; {arch}; +{page}; {contact})", the version left out
// (with its "/") when empty or not a token, and each of platform and arch left out when not
// made of token characters.
std::string user_agent(std::string_view version, const pexa_platform::OsInfo& os);

}  // namespace pexa_session::transport

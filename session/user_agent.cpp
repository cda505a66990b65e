#include "session/user_agent.hpp"

#include <vector>

namespace pexa_session::transport {

namespace {

bool agent_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_agent_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!agent_token_char(c)) return false;
  return true;
}

}  // namespace

std::string user_agent(std::string_view version, const pexa_platform::OsInfo& os) {
  std::vector<std::string> parts;
  if (!os.system.empty() && is_agent_token(os.system)) {
    if (os.version && !os.version->empty()) {
      const auto& v = *os.version;
      unsigned major = v[0];
      unsigned minor = v.size() > 1 ? v[1] : 0;
      unsigned patch = v.size() > 2 ? v[2] : 0;
      std::string platform = os.system + " " + std::to_string(major) + "." + std::to_string(minor);
      if (patch != 0) platform += "." + std::to_string(patch);
      parts.push_back(platform);
    } else {
      std::string word;
      for (char c : os.system) word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      parts.push_back(word);
    }
  }
  if (is_agent_token(os.machine)) parts.push_back(os.machine);
  parts.push_back("+" + std::string(kUserAgentPage));
  parts.push_back(std::string(kUserAgentContact));
  std::string comment;
  for (std::size_t i = 0; i < parts.size(); ++i) comment += (i ? "; " : "") + parts[i];
  std::string product = "Pexa-Desktop";
  if (is_agent_token(version)) product += "/" + std::string(version);
  return product + " (" + comment + ")";
}

}  // namespace pexa_session::transport

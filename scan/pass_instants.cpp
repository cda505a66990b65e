#include "scan/pass_instants.hpp"

#include <map>
#include <string>

namespace pexa_scan {

std::vector<PassInstant> pass_instants(const DeviceJournals& journals) {
  std::map<std::string, std::string> code_of;
  for (const auto& [session, device] : journals.sessions) code_of[device] = session;
  std::vector<PassInstant> passes;
  for (const auto& p : journals.passes) {
    const auto code = code_of.find(p.device);
    passes.push_back({p.at_ms, p.zone, code == code_of.end() ? std::nullopt : std::optional(code->second)});
  }
  return passes;
}

}  // namespace pexa_scan

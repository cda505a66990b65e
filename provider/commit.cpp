#include "provider/commit.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

namespace pexa_provider::commit {

pexa_core::Result<std::vector<FrameCodes>, Unroutable> route_frames(const std::vector<Delivery>& deliveries,
                                                                    const std::vector<CodeEntry>& codes) {
  std::map<std::int64_t, std::set<std::string>> codes_by_subject;
  for (const CodeEntry& c : codes) {
    if (!c.active || !c.subject) continue;
    codes_by_subject[*c.subject].insert(c.code);
  }
  std::vector<FrameCodes> routed;
  // Each frame's place in `routed`, by its name as the deliveries spell it (they outlive the map).
  std::unordered_map<std::string_view, std::size_t> position;
  std::vector<std::set<std::int64_t>> subjects_routed;
  Unroutable refused;
  for (const Delivery& d : deliveries) {
    auto [at, fresh] = position.try_emplace(d.frame, routed.size());
    if (fresh) {
      routed.push_back(FrameCodes{d.frame, {}});
      subjects_routed.emplace_back();
    }
    const std::size_t i = at->second;
    if (!subjects_routed[i].insert(d.subject).second) continue;
    auto held = codes_by_subject.find(d.subject);
    if (held == codes_by_subject.end() || held->second.empty()) {
      refused.without_code.insert(d.subject);
      continue;
    }
    if (held->second.size() > 1) {
      refused.more_than_one.insert(d.subject);
      continue;
    }
    const std::string& code = *held->second.begin();
    std::vector<std::string>& frame_codes = routed[i].codes;
    if (std::find(frame_codes.begin(), frame_codes.end(), code) == frame_codes.end()) frame_codes.push_back(code);
  }
  if (!refused.without_code.empty() || !refused.more_than_one.empty()) return pexa_core::err(std::move(refused));
  return routed;
}

}  // namespace pexa_provider::commit

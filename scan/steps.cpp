#include "scan/steps.hpp"

#include <array>

namespace pexa_scan {

namespace json = pexa_core::json;

namespace {

template <class T, class F>
json::Ordered list(const std::vector<T>& items, F&& f) {
  json::Ordered a = json::Ordered::array();
  for (const auto& i : items) a.push_back(f(i));
  return a;
}

json::Ordered tagged(std::string_view key, std::string_view tag, std::optional<json::Ordered> detail = std::nullopt) {
  json::Ordered j = json::Ordered::object();
  j[std::string(key)] = std::string(tag);
  if (detail) j["detail"] = std::move(*detail);
  return j;
}

template <class... F>
struct Over : F... {
  using F::operator()...;
};

constexpr std::array<std::string_view, 5> kRefusalTags = {"no-login", "no-folder", "folder-not-there",
                                                          "a-scan-is-running", "could-not-be-kept"};

}  // namespace

json::Ordered to_json(const BodyCountDto& b) {
  return json::Ordered{{"body", b.body}, {"model", b.model}, {"photos", b.photos}};
}

json::Ordered to_json(const PhotoRefDto& p) {
  return json::Ordered{{"id", p.id}, {"tile", p.tile}, {"thumbnail", p.thumbnail}, {"body", p.body}, {"model", p.model}, {"shotAtMs", p.shot_at_ms}};
}

std::string_view ScanStep::tag() const {
  constexpr std::array<std::string_view, 6> tags = {"counting", "found", "read", "thumbnailed", "pausing", "canceling"};
  return tags[arm.index()];
}

json::Ordered ScanStep::write(const ScanStep& s) {
  const auto body = [](const BodyCountDto& b) { return to_json(b); };
  const auto photo = [](const PhotoRefDto& p) { return to_json(p); };
  return std::visit(Over{[&](const Found& f) {
                           return tagged("step", s.tag(),
                                         json::Ordered{{"photos", f.photos}, {"skippedBackups", f.skipped_backups},
                                                       {"skippedOther", f.skipped_other}, {"unreadableDirs", f.unreadable_dirs}});
                         },
                         [&](const Read& r) {
                           return tagged("step", s.tag(), json::Ordered{{"done", r.done}, {"of", r.of}, {"bodies", list(r.bodies, body)}});
                         },
                         [&](const Thumbnailed& t) {
                           return tagged("step", s.tag(), json::Ordered{{"done", t.done}, {"of", t.of}, {"recent", list(t.recent, photo)}});
                         },
                         [&](const auto&) { return tagged("step", s.tag()); }},
                    s.arm);
}

std::string_view Scanned::tag() const {
  constexpr std::array<std::string_view, 7> tags = {"finished", "paused", "canceled", "canceled-and-kept",
                                                    "could-not-go-back", "could-not-be-removed", "refused"};
  return tags[arm.index()];
}

json::Ordered Scanned::write(const Scanned& s) {
  const auto body = [](const BodyCountDto& b) { return to_json(b); };
  return std::visit(Over{[&](const Finished& f) {
                           const auto text = [](const std::string& t) { return json::Ordered(t); };
                           return tagged("outcome", s.tag(),
                                         json::Ordered{{"photos", f.photos},
                                                       {"bodies", list(f.bodies, body)},
                                                       {"unreadable", f.unreadable},
                                                       {"recovered", list(f.recovered, text)},
                                                       {"missing", list(f.missing, text)},
                                                       {"sharing", list(f.sharing, text)}});
                         },
                         [&](const Paused& p) { return tagged("outcome", s.tag(), json::Ordered{{"done", p.done}, {"of", p.of}}); },
                         [&](const Refused& r) {
                           json::Ordered d = json::Ordered::object();
                           d["refusal"] = std::string(kRefusalTags[static_cast<std::size_t>(r.why)]);
                           if (r.why == ScanRefusal::Why::CouldNotBeKept) d["why"] = r.text;
                           return tagged("outcome", s.tag(), std::move(d));
                         },
                         [&](const auto&) { return tagged("outcome", s.tag()); }},
                    s.arm);
}

}  // namespace pexa_scan

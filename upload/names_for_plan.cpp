#include "upload/names_for_plan.hpp"

#include <set>

namespace pexa_upload::engine {

namespace {

std::string name_of(const std::map<std::int64_t, std::string>& names, std::int64_t id) {
  const auto it = names.find(id);
  return it == names.end() ? std::to_string(id) : it->second;
}

std::vector<std::string> names_of(const std::set<std::int64_t>& ids, const std::map<std::int64_t, std::string>& names) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids) out.push_back(name_of(names, id));
  return out;
}

}  // namespace

PlanRefusal plan_refusal_of(const pexa_provider::ConfirmRefusal& refused, const std::map<std::int64_t, std::string>& names) {
  const auto* held = std::get_if<pexa_provider::Held>(&refused);
  if (!held) return plan_refusal::Fault{};
  plan_refusal::Names out;
  out.unscanned.assign(held->unscanned.begin(), held->unscanned.end());
  if (held->gate) {
    out.without = names_of(held->gate->without, names);
    out.several = names_of(held->gate->several, names);
    out.not_on_the_names = names_of(held->gate->not_on_the_names, names);
  }
  return out;
}

std::uint32_t album_order_ceiling(const ledger::Record&, const std::string&) { return 0; }

pexa_core::Result<ConfirmedPlan, PlanRefusal> names_for_plan(std::int64_t, const PlanReading&,
                                                             const pexa_provider::PasswordsRead&,
                                                             const pexa_core::album::AlbumScheme&,
                                                             const ledger::Record&) {
  return pexa_core::err(PlanRefusal(plan_refusal::Fault{}));
}

}  // namespace pexa_upload::engine

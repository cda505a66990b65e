#include "core/walk_up.hpp"

namespace pexa_core {

std::string_view refusal_class_name(RefusalClass c) {
  switch (c) {
    case RefusalClass::RateLimited: return "rate_limited";
    case RefusalClass::Unavailable: return "unavailable";
    case RefusalClass::NoReply: return "no_reply";
    case RefusalClass::Declined: return "declined";
  }
  return "";
}

std::string_view WireProviderState::tag() const {
  static constexpr std::string_view tags[] = {"unsent", "sent", "awaiting_credential", "created", "refused"};
  return tags[arm.index()];
}

std::optional<std::int64_t> WireProviderState::subject_id() const {
  if (const auto* a = std::get_if<AwaitingCredential>(&arm)) return a->subject_id;
  if (const auto* c = std::get_if<Created>(&arm)) return c->subject_id;
  return std::nullopt;
}

bool WireProviderState::answered() const {
  return std::holds_alternative<Created>(arm) || std::holds_alternative<Refused>(arm);
}

}  // namespace pexa_core

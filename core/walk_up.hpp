#pragma once
// A walk-up as the job's walk-up annex holds it: a person added at a camera, with the
// reference of the tap that added them and how far the platform has got with them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain.hpp"
#include "core/event.hpp"

namespace pexa_core {

// The kind of a run of like refusals, in its stored order.
enum class RefusalClass { RateLimited, Unavailable, NoReply, Declined };

// "rate_limited", "unavailable", "no_reply", "declined".
std::string_view refusal_class_name(RefusalClass c);

// How many refusals of one class came in a row (never zero).
struct WireRefusalRun {
  RefusalClass refusal_class = RefusalClass::RateLimited;
  std::uint32_t consecutive = 1;
  friend bool operator==(const WireRefusalRun&, const WireRefusalRun&) = default;
};

// A walk-up's state at the photo platform, stored tagged by "state".
struct WireProviderState {
  struct Unsent {
    friend bool operator==(const Unsent&, const Unsent&) = default;
  };
  struct Sent {
    std::int64_t at_ms = 0;
    std::optional<WireRefusalRun> refused;
    friend bool operator==(const Sent&, const Sent&) = default;
  };
  struct AwaitingCredential {
    std::int64_t subject_id = 0;
    std::int64_t at_ms = 0;
    std::optional<WireRefusalRun> refused;
    friend bool operator==(const AwaitingCredential&, const AwaitingCredential&) = default;
  };
  struct Created {
    std::int64_t subject_id = 0;
    friend bool operator==(const Created&, const Created&) = default;
  };
  struct Refused {
    friend bool operator==(const Refused&, const Refused&) = default;
  };

  std::variant<Unsent, Sent, AwaitingCredential, Created, Refused> arm;

  // "unsent", "sent", "awaiting_credential", "created", "refused".
  std::string_view tag() const;
  // The id the platform gave the subject it made: only while awaiting a credential or created.
  std::optional<std::int64_t> subject_id() const;
  // Created or refused; unsent, sent and awaiting a credential are unanswered.
  bool answered() const;

  friend bool operator==(const WireProviderState&, const WireProviderState&) = default;
};

// One row of a job's walk-up annex.
struct WireWalkUp {
  // The token minted when the person was added; names the walk-up within the annex.
  std::string key;
  std::string given_name;
  std::string family_name;
  std::vector<domain::Group> groups;
  std::int64_t created_at_ms = 0;
  // The reference minted by the tap that added the person, when one did.
  std::optional<event::ProvisionalRef> provisional;
  WireProviderState provider;
  friend bool operator==(const WireWalkUp&, const WireWalkUp&) = default;
};

}  // namespace pexa_core

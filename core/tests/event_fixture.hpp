#pragma once
// Small builders for journal events in tests.
#include <initializer_list>
#include <optional>
#include <string>

#include "core/event.hpp"

namespace pexa_core::event::fixture {

inline SubjectRef I(std::int64_t id) { return SubjectRef::issued(id); }
inline SubjectRef P(std::string device, std::uint64_t seq) { return SubjectRef::provisional(std::move(device), seq); }

inline SubjectSet set(std::initializer_list<SubjectRef> refs) { return SubjectSet::from(refs).value(); }

inline LogEventKind tap(std::initializer_list<SubjectRef> refs) { return LogEventKind::Tap{set(refs)}; }
inline LogEventKind group(std::int64_t anchor, std::string field) {
  return LogEventKind::GroupTap{anchor, DimensionField::from(std::move(field)).value()};
}
inline LogEventKind correction(std::string device, std::uint64_t seq, std::initializer_list<SubjectRef> refs) {
  return LogEventKind::Correction{EventId{std::move(device), seq}, set(refs)};
}
inline LogEventKind void_of(std::string device, std::uint64_t seq) {
  return LogEventKind::Void{EventId{std::move(device), seq}};
}
inline LogEventKind bound(std::string device, std::uint64_t seq, std::int64_t subject) {
  return LogEventKind::SubjectBound{ProvisionalRef{std::move(device), seq}, subject};
}
inline LogEventKind end(std::uint64_t last) { return LogEventKind::SessionEnd{last}; }
inline LogEventKind resume(std::uint32_t discarded) { return LogEventKind::Resume{0, discarded}; }
inline LogEventKind clock() { return LogEventKind::ClockSync{0, 0, 0}; }
inline LogEventKind coverage(SubjectRef who, CoverageState state) { return LogEventKind::Coverage{std::move(who), state}; }
inline LogEventKind flag(SubjectRef who, FlagKind kind, FlagState state, std::optional<std::int64_t> after = std::nullopt) {
  return LogEventKind::SubjectFlag{std::move(who), kind, state, after};
}

struct Ev {
  Ev(std::string d, std::uint64_t s, LogEventKind k, std::optional<std::int64_t> wall = std::nullopt,
     std::string a = "op", std::int64_t j = 1)
      : device(std::move(d)), seq(s), kind(std::move(k)), wall_ms(wall), actor(std::move(a)), job(j) {}

  std::string device;
  std::uint64_t seq;
  LogEventKind kind;
  // Defaults to seq seconds.
  std::optional<std::int64_t> wall_ms;
  std::string actor = "op";
  std::int64_t job = 1;

  operator LogEvent() const {
    return LogEvent{.job_id = job,
                    .device_id = device,
                    .seq = seq,
                    .wall_ms = wall_ms.value_or(static_cast<std::int64_t>(seq) * 1000),
                    .wall_offset_minutes = 60,
                    .monotonic_ms = seq * 1000,
                    .boot_id = "boot-" + device,
                    .kind = kind,
                    .actor_id = actor};
  }
};

inline std::vector<LogEvent> events(std::initializer_list<Ev> list) { return std::vector<LogEvent>(list.begin(), list.end()); }

}  // namespace pexa_core::event::fixture

#include "desktop/directory.hpp"

#include <functional>

#include "platform/clock.hpp"
#include "session/device.hpp"

namespace pexa_desktop {

namespace sd = pexa_session::directory;

}  // namespace pexa_desktop

namespace pexa_core::wire {

namespace sd = pexa_session::directory;

TypeRef Wire<sd::DirectoryReading>::describe(TypeCollection& types) {
  return describe_named(types, "pexa_desktop_lib::directory", "DirectoryReading",
                        "What this machine can say of the colleagues it can name: counts and instants, never a name.",
                        [&](NamedType& t) {
                          t.fields.push_back(field<std::uint32_t>(types, "people", "Distinct people the directory names."));
                          t.fields.push_back(field<std::uint32_t>(types, "former", "Of those, people with no live membership left."));
                          t.fields.push_back(field<double>(types, "issuedAtMs", "When the directory was issued."));
                          t.fields.push_back(field<double>(types, "expiresAtMs", "The last instant it may be read."));
                        });
}

json::Ordered Wire<sd::DirectoryReading>::write(const sd::DirectoryReading& r) {
  json::Ordered j = json::Ordered::object();
  j["people"] = r.people;
  j["former"] = r.former;
  j["issuedAtMs"] = r.issued_at_ms;
  j["expiresAtMs"] = r.expires_at_ms;
  return j;
}

}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace directory {

std::optional<sd::MemberDirectory> Directory::refresh() {
  const sd::RefreshIo io{[] { return pexa_platform::wall_clock_ms().value_or(0); },
                         [this](const pexa_session::transport::ServiceRequest& r) {
                           return pexa_session::transport::send_service_request(client_, r);
                         }};
  auto fresh = sd::refresh(*items_, settings_, io);
  std::lock_guard lock(mutex_);
  held_ = fresh;
  return fresh;
}

std::optional<sd::MemberDirectory> Directory::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::optional<sd::MemberDirectory> Directory::stored() const {
  auto id = pexa_session::device::device_identity(*items_);
  if (!id || !id->has_value()) return std::nullopt;
  return sd::held_directory(*items_, settings_, pexa_session::device::key_text(**id),
                            pexa_platform::wall_clock_ms().value_or(0));
}

Task<std::optional<sd::DirectoryReading>> refresh_directory(const Invoke& ctx) {
  std::shared_ptr<Directory> state = ctx.app.state().get<Directory>();
  if (!state) co_return std::nullopt;
  std::function<std::optional<sd::DirectoryReading>()> work = [state]() -> std::optional<sd::DirectoryReading> {
    auto held = state->refresh();
    if (!held) return std::nullopt;
    return sd::reading_of(*held);
  };
  std::optional<sd::DirectoryReading> reading = co_await ctx.app.runtime().blocking(std::move(work));
  co_return reading;
}

}  // namespace directory
}  // namespace pexa_desktop

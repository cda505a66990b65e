#pragma once
// The studio's member directory at the bridge: the held directory (with the operator it names for
// this machine), the `refresh_directory` command, and how its reading crosses to the page.
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/app.hpp"
#include "desktop/runtime.hpp"
#include "desktop/wire.hpp"
#include "session/directory.hpp"
#include "session/stored.hpp"

namespace pexa_core::wire {
template <>
struct Wire<pexa_session::directory::DirectoryReading> {
  static TypeRef describe(TypeCollection& types);
  static json::Ordered write(const pexa_session::directory::DirectoryReading& r);
};
}  // namespace pexa_core::wire

namespace pexa_desktop {

namespace directory {

// The managed state: where the directory is asked for and filed, and the last one checked.
class Directory {
 public:
  Directory(std::shared_ptr<pexa_session::signin::SecretItems> items, pexa_session::directory::DirectorySettings settings,
            pexa_session::transport::Client client)
      : items_(std::move(items)), settings_(std::move(settings)), client_(std::move(client)) {}

  // Blocking: the whole refresh; keeps and answers what it came to.
  std::optional<pexa_session::directory::MemberDirectory> refresh();
  // The directory held since the last refresh, and the operator it names for this machine.
  std::optional<pexa_session::directory::MemberDirectory> held() const;
  // Blocking: the directory filed on this machine, checked, without asking anybody; none when
  // this machine has no device key or holds nothing usable.
  std::optional<pexa_session::directory::MemberDirectory> stored() const;

 private:
  std::shared_ptr<pexa_session::signin::SecretItems> items_;
  pexa_session::directory::DirectorySettings settings_;
  pexa_session::transport::Client client_;
  mutable std::mutex mutex_;
  std::optional<pexa_session::directory::MemberDirectory> held_;
};

// The reading of the directory this machine holds, asking the maker's service for a fresher one
// when it is owed; null when none is held. Never an error.
Task<std::optional<pexa_session::directory::DirectoryReading>> refresh_directory(const Invoke& ctx);

}  // namespace directory
}  // namespace pexa_desktop

#pragma once
// This machine's device identity and the mailbox pass of a download's journal leg, as the roster
// side reaches them. No identity is made here: the machine reads as one nobody has set up, so
// the journals are not read and the mailbox is not asked.
#include <optional>
#include <string>

#include "desktop/app.hpp"
#include "desktop/roster_outcome.hpp"
#include "session/account.hpp"

namespace pexa_desktop::roster::seam {

struct DeviceIdentity {
  // "p256." and the URL-safe base64 of the compressed public key: the journal root's name.
  std::string key_text;
};

inline std::optional<DeviceIdentity> device_identity(const App&) { return std::nullopt; }

inline Journals mailbox_pass(const App& app, const pexa_session::account::AccountHandle&, std::int64_t) {
  if (!device_identity(app)) return Journals{NotAsked::ThisMachineHasNoKey};
  return Journals{NotAsked::TheKeyCouldNotBeRead};
}

}  // namespace pexa_desktop::roster::seam

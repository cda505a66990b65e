#pragma once
// The one act a job's row has left to offer.
#include <filesystem>
#include <optional>

#include "jobs/dto.hpp"
#include "jobs/wire.hpp"
#include "session/account.hpp"
#include "session/signin.hpp"

namespace pexa_jobs::roster {

using pexa_session::account::AccountHandle;

// A login's own folder under "Rosters", "Jobs" or "Scans": the account handle's text, which is 1
// to 64 of [A-Za-z0-9_-] and so cannot leave its folder. No login text becomes a path.
inline std::filesystem::path account_folder(const std::filesystem::path& base, const AccountHandle& account) {
  return base / account.text();
}

// Who is signed in: the account held in memory while signed in, else the selected account's
// stored session; none when nobody is. Blocking (the keychain may be read).
std::optional<AccountHandle> signed_in_account(const pexa_session::signin::SigningIn& signing);

struct RowOffer {
  enum class Act { Download, Reopen, Finish };
  Act act = Act::Download;
  dto::CloseControlDto control = dto::CloseControlDto::Done;  // Finish

  friend bool operator==(const RowOffer&, const RowOffer&) = default;

  static TypeRef describe(TypeCollection& types);
  // {"act":"download"}, {"act":"reopen"} or {"act":"finish","control":…}, "act" first.
  static json::Ordered write(const RowOffer& o);
};

}  // namespace pexa_jobs::roster
